// The shortcut editor's translation of pressed keys into the daemon's key
// codes (USB HID keyboard usages) and its comparison of two shortcuts.
import { isRecord } from '../helpers';

export interface ShortcutInfo {
  key: number;
  modifiers: string[];
  label: string;
}

export interface ShortcutsInfo {
  back: ShortcutInfo;
  keep: ShortcutInfo;
}

export const defaultShortcuts: ShortcutsInfo = {
  back: { key: 41, modifiers: ['ctrl', 'alt'], label: '' },
  keep: { key: 41, modifiers: ['ctrl', 'alt', 'shift'], label: '' },
};

export const shortcutKeyCodes: Record<string, number> = {
  Escape: 41,
  ScrollLock: 71,
  Insert: 73,
  Help: 73,
  Home: 74,
  PageUp: 75,
  Delete: 76,
  End: 77,
  PageDown: 78,
  ArrowRight: 79,
  ArrowLeft: 80,
  ArrowDown: 81,
  ArrowUp: 82,
};
for (let n = 1; n <= 12; n++) shortcutKeyCodes[`F${n}`] = 57 + n;
for (let n = 13; n <= 24; n++) shortcutKeyCodes[`F${n}`] = 91 + n;

/** The daemon's code of a browser key code; 0 for a key the page does not translate. */
export function keyCodeOf(code: string): number {
  return Object.prototype.hasOwnProperty.call(shortcutKeyCodes, code) ? shortcutKeyCodes[code] : 0;
}

/** Keys passed over while listening, so that modifiers can be held first. */
export const ignoredCaptureKeys: ReadonlySet<string> = new Set([
  'ControlLeft',
  'ControlRight',
  'AltLeft',
  'AltRight',
  'ShiftLeft',
  'ShiftRight',
  'MetaLeft',
  'MetaRight',
  'OSLeft',
  'OSRight',
  'Fn',
  'CapsLock',
  'NumLock',
]);

/** The modifiers held in a key event, in the order ctrl, alt, shift, meta. */
export function modifiersOf(event: Pick<KeyboardEvent, 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>): string[] {
  const held: string[] = [];
  if (event.ctrlKey) held.push('ctrl');
  if (event.altKey) held.push('alt');
  if (event.shiftKey) held.push('shift');
  if (event.metaKey) held.push('meta');
  return held;
}

/** The same key with the same modifiers in any order; labels do not count. */
// Checked both ways, so that a list holding one modifier twice is not taken
// for one that holds another modifier besides it.
export function sameShortcut(a: ShortcutInfo, b: ShortcutInfo): boolean {
  return (
    a.key === b.key &&
    a.modifiers.length === b.modifiers.length &&
    a.modifiers.every((m) => b.modifiers.includes(m)) &&
    b.modifiers.every((m) => a.modifiers.includes(m))
  );
}

function toShortcut(raw: unknown): ShortcutInfo | null {
  if (!isRecord(raw)) return null;
  const key = raw.key;
  if (typeof key !== 'number' || !Number.isInteger(key) || key < 0 || key > 0xffff) return null;
  const modifiers = Array.isArray(raw.modifiers) ? raw.modifiers.filter((m): m is string => typeof m === 'string') : [];
  return { key, modifiers, label: typeof raw.label === 'string' ? raw.label : '' };
}

/** A pair from the daemon, or none when it has none or sent something else. */
export function toShortcuts(raw: unknown): ShortcutsInfo | null {
  if (!isRecord(raw)) return null;
  const back = toShortcut(raw.back);
  const keep = toShortcut(raw.keep);
  return back && keep ? { back, keep } : null;
}

/** The rules sentence under the two rows; the system key reads "Win" on Windows and on Linux alike. */
export const shortcutRulesText =
  'A shortcut ends in a key that types nothing: Esc, F1 to F24, Scroll Lock, Insert, Delete, Home, End, Page Up, Page Down or an arrow, with Ctrl, Alt, Shift or Win. Scroll Lock and F13 to F24 also work alone.';
