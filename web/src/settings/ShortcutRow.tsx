// One shortcut of the settings page: shows the daemon's label, captures a new
// combination while listening, and offers the default again.
import { useRef, useState, type KeyboardEvent } from 'react';
import { ErrorLine } from '../ErrorLine';
import { ignoredCaptureKeys, keyCodeOf, modifiersOf, sameShortcut, type ShortcutInfo } from './shortcuts';

export interface ShortcutRowProps {
  label: string;
  detail: string;
  shortcut: ShortcutInfo | null;
  initial: ShortcutInfo;
  error: string | null;
  onSet: (shortcut: ShortcutInfo) => void;
}

export function ShortcutRow({ label, detail, shortcut, initial, error, onSet }: ShortcutRowProps) {
  const [listening, setListening] = useState(false);
  // The key that ended the last capture, until it is released.
  const captured = useRef<string | null>(null);

  // While listening, key presses stop at the button: Escape must not leave the
  // page and F11 or F12 must not open the developer tools when they are part
  // of the combination.
  const keyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (!listening) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.repeat || ignoredCaptureKeys.has(event.code)) return;
    setListening(false);
    captured.current = event.code;
    onSet({ key: keyCodeOf(event.code), modifiers: modifiersOf(event), label: '' });
  };

  const keyUp = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (captured.current === null || event.code !== captured.current) return;
    event.preventDefault();
    event.stopPropagation();
    captured.current = null;
  };

  const shownLabel = shortcut ? shortcut.label : '…';
  return (
    <div className="desk-stack">
      <div className="desk-row">
        <span>{label}</span>
        <span className="settings-shortcut">
          {shortcut && !listening && !sameShortcut(shortcut, initial) && (
            <button type="button" className="desk-link-button quiet" onClick={() => onSet({ ...initial, label: '' })}>
              Default
            </button>
          )}
          <button
            type="button"
            className={listening ? 'desk-button settings-keys listening' : 'desk-button settings-keys'}
            aria-label={listening ? `${label}: press the keys` : `${label}: ${shownLabel}, click to change`}
            disabled={!shortcut}
            onClick={() => setListening((on) => !on)}
            onBlur={() => setListening(false)}
            onKeyDown={keyDown}
            onKeyUp={keyUp}
          >
            {listening ? 'Press the keys' : shownLabel}
          </button>
        </span>
      </div>
      <span className="desk-meta">{detail}</span>
      <ErrorLine text={error} />
    </div>
  );
}
