// The page's entry: error handlers, the developer-tools keys, the context
// menu and the component tree for the main window or the copy-progress view.
import { createRoot } from 'react-dom/client';
import { invoke } from './bridge';
import { CopyProgressView } from './CopyProgressView';
import { DeskRoot } from './DeskRoot';
import { installFatalHandlers, showFatalOverlay } from './fatal';
import { installPageContextMenu } from './menus';
import { WindowErrorBoundary } from './WindowErrorBoundary';
import './styles.css';

function opensDevtools(event: KeyboardEvent): boolean {
  if (event.key === 'F11' || event.key === 'F12') return true;
  const letter = event.key.toLowerCase();
  return (event.ctrlKey || event.metaKey) && event.shiftKey && (letter === 'i' || letter === 'j');
}

installFatalHandlers();

window.addEventListener('keydown', (event) => {
  if (!opensDevtools(event)) return;
  event.preventDefault();
  invoke('open_devtools').catch((error: unknown) => showFatalOverlay('Could not open DevTools', error));
});

const copyProgressWindow = window.location.hash === '#copy-progress';
if (copyProgressWindow) document.documentElement.classList.add('copy-progress-window');

installPageContextMenu();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <WindowErrorBoundary>{copyProgressWindow ? <CopyProgressView /> : <DeskRoot />}</WindowErrorBoundary>,
  );
}
