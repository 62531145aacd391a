// The overlay that reports an error no component caught.

function detailOf(error: unknown): string {
  if (error instanceof Error) return `${error.message}\n\n${error.stack ?? ''}`;
  return String(error);
}

/** Shows the title and the error over the whole window, as plain text. */
export function showFatalOverlay(title: string, error: unknown): void {
  document.getElementById('fatal-error-overlay')?.remove();
  const overlay = document.createElement('div');
  overlay.id = 'fatal-error-overlay';
  overlay.textContent = `${title}\n\n${detailOf(error)}\n\nPress F11 or F12 to open DevTools.`;
  Object.assign(overlay.style, {
    position: 'fixed',
    inset: '0',
    zIndex: '2147483647',
    boxSizing: 'border-box',
    padding: '24px',
    background: '#090910',
    color: '#f4f4f8',
    font: '13px ui-monospace,SFMono-Regular,Menlo,Consolas,monospace',
    overflow: 'auto',
    whiteSpace: 'pre-wrap',
  });
  document.body.appendChild(overlay);
}

/** The detail of an unhandled error event, with its location when the event names a file. */
export function errorEventDetail(event: ErrorEvent): unknown {
  if (!event.filename) return event.error ?? event.message;
  const location = `\n\nLocation: ${event.filename}:${event.lineno}:${event.colno}`;
  if (event.error instanceof Error) {
    const copy = new Error(`${event.error.message}${location}`);
    copy.stack = event.error.stack;
    return copy;
  }
  const message = event.error !== undefined && event.error !== null ? String(event.error) : event.message;
  return `${message}${location}`;
}

/** Installs the handlers that show the overlay for unhandled errors and rejections. */
export function installFatalHandlers(): void {
  window.addEventListener('error', (event) => {
    showFatalOverlay('Unhandled UI error', errorEventDetail(event));
  });
  window.addEventListener('unhandledrejection', (event) => {
    showFatalOverlay('Unhandled async UI error', event.reason);
  });
}
