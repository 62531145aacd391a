// Native context menus: the page's own entries and the text-editing menu.
import { isInShell, popupMenu, type NativeMenuItem } from './bridge';

export type MenuEntry = 'separator' | { text: string; enabled?: boolean; action: () => void };

/** Pops up a native menu; nothing happens outside the shell, for no items, or when it fails. */
export async function popupNativeMenu(
  items: NativeMenuItem[],
  actions: Map<string, () => void> = new Map(),
): Promise<void> {
  if (!isInShell() || items.length === 0) return;
  try {
    const chosen = await popupMenu(items);
    if (chosen !== null) actions.get(chosen)?.();
  } catch {
    // a menu that cannot be shown is not worth a log entry
  }
}

/** Shows a native menu of the page's entries and runs the chosen entry's action. */
export function showContextMenu(entries: MenuEntry[]): Promise<void> {
  const actions = new Map<string, () => void>();
  const items: NativeMenuItem[] = entries.map((entry, index) => {
    if (entry === 'separator') return { item: 'Separator' };
    const id = `entry-${index}`;
    actions.set(id, entry.action);
    return { id, text: entry.text, enabled: entry.enabled ?? true };
  });
  return popupNativeMenu(items, actions);
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest('input, textarea')) return true;
  const editable = target.closest('[contenteditable]');
  return editable instanceof HTMLElement && editable.isContentEditable;
}

/** Replaces the web view's own context menu on the whole document. */
export function installPageContextMenu(): void {
  document.addEventListener('contextmenu', (event) => {
    if (event.defaultPrevented) return;
    event.preventDefault();
    if (isEditable(event.target)) {
      void popupNativeMenu([
        { item: 'Cut' },
        { item: 'Copy' },
        { item: 'Paste' },
        { item: 'Separator' },
        { item: 'SelectAll' },
      ]);
      return;
    }
    const selection = window.getSelection();
    if (selection && !selection.isCollapsed && selection.toString() !== '') {
      void popupNativeMenu([{ item: 'Copy' }]);
    }
  });
}
