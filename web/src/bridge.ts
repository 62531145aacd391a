// The one place where the page meets the desktop program's shell.
//
// The shell offers a reply-capable script message handler named "velkaro".
// A call posts the JSON text {"cmd": name, "args": object} and gets back the
// JSON text {"ok": value} or {"error": "text"}. Events are subscribed with the
// shell command "plugin:event|listen"; the shell then delivers each event by
// calling window.__velkaro.deliver(listener, event, payloadText) with plain
// values, so an event's payload is only ever parsed as data.

type MessageHandler = { postMessage(message: string): Promise<unknown> };

type ShellWindow = Window & {
  webkit?: { messageHandlers?: { velkaro?: MessageHandler } };
  __velkaro?: { deliver: (listener: unknown, event: unknown, payloadText: unknown) => void };
};

function handler(): MessageHandler | undefined {
  const handlers = (window as ShellWindow).webkit?.messageHandlers;
  const velkaro = handlers?.velkaro;
  return velkaro && typeof velkaro.postMessage === 'function' ? velkaro : undefined;
}

/** Whether the page runs inside the desktop program's shell. */
export function isInShell(): boolean {
  return handler() !== undefined;
}

const outsideShell = 'The page is not running inside the Velkaro window.';

/**
 * Invokes a command of the desktop program. Resolves with the command's
 * answer (null for an empty one) and rejects with the failure text.
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = handler();
  if (!shell) throw outsideShell;
  const reply = await shell.postMessage(JSON.stringify({ cmd, args }));
  let parsed: unknown;
  try {
    parsed = typeof reply === 'string' ? JSON.parse(reply) : reply;
  } catch {
    throw `The shell gave an unreadable answer to ${cmd}.`;
  }
  if (parsed && typeof parsed === 'object') {
    const record = parsed as Record<string, unknown>;
    if ('error' in record) throw typeof record.error === 'string' ? record.error : String(record.error);
    if ('ok' in record) return (record.ok ?? null) as T;
  }
  throw `The shell gave an unreadable answer to ${cmd}.`;
}

type Listener = (payload: unknown) => void;

const listeners = new Map<string, Listener>();
let nextListener = 1;

function deliver(listener: unknown, _event: unknown, payloadText: unknown): void {
  const callback = listeners.get(String(listener));
  if (!callback) return;
  let payload: unknown = null;
  if (typeof payloadText === 'string' && payloadText !== '') {
    try {
      payload = JSON.parse(payloadText);
    } catch {
      return; // not JSON: not an event this page can read
    }
  } else if (payloadText !== undefined && payloadText !== null && typeof payloadText !== 'string') {
    payload = payloadText;
  }
  callback(payload);
}

function installDelivery(): void {
  const w = window as ShellWindow;
  if (!w.__velkaro) {
    Object.defineProperty(w, '__velkaro', {
      value: Object.freeze({ deliver }),
      writable: false,
      configurable: false,
    });
  }
}

/**
 * Subscribes to an event. Resolves, once the shell has registered the
 * subscription, with the function that ends it.
 */
export async function listen<T = unknown>(event: string, callback: (payload: T) => void): Promise<() => void> {
  installDelivery();
  const listener = String(nextListener++);
  listeners.set(listener, callback as Listener);
  let id: unknown;
  try {
    id = await invoke('plugin:event|listen', { event, listener });
  } catch (error) {
    listeners.delete(listener);
    throw error;
  }
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    listeners.delete(listener);
    invoke('plugin:event|unlisten', { event, id }).catch(() => {});
  };
}

/** An item of a native menu as the shell builds it. */
export type NativeMenuItem =
  | { id: string; text: string; enabled: boolean }
  | { item: 'Separator' | 'Cut' | 'Copy' | 'Paste' | 'SelectAll' };

/**
 * Builds a native menu and pops it up at the pointer. Resolves with the id of
 * the chosen item, or null when the menu was closed without a choice.
 */
export async function popupMenu(items: NativeMenuItem[]): Promise<string | null> {
  const menu = await invoke('plugin:menu|new', { items });
  const chosen = await invoke('plugin:menu|popup', { menu });
  return typeof chosen === 'string' ? chosen : chosen == null ? null : String(chosen);
}

/** The program's version text, from the shell. */
export async function appVersion(): Promise<string> {
  const version = await invoke('plugin:app|version');
  if (typeof version !== 'string' || version === '') throw 'The shell gave no version.';
  return version;
}

/** The per-user configuration folder, from the shell. */
export async function configDir(): Promise<string> {
  const dir = await invoke('plugin:path|resolve_directory', { directory: 'Config' });
  if (typeof dir !== 'string' || dir === '') throw 'The shell gave no configuration folder.';
  return dir;
}

/** The path separator of the system that named the folder. */
export function pathSeparator(folder: string): string {
  return folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
}
