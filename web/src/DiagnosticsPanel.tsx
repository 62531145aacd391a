// The side panel that shows the page's log, copies it and clears it.
import { useEffect, useRef, useState } from 'react';
import { configDir, pathSeparator } from './bridge';
import { formatLogLine, type PageLogEntry } from './log';

export interface DiagnosticsPanelProps {
  logs: PageLogEntry[];
  onClear: () => void | Promise<void>;
}

/** Where the desktop program writes its log, in the given configuration folder. */
export function logFilePath(folder: string): string {
  const sep = pathSeparator(folder);
  const base = folder.endsWith(sep) ? folder : folder + sep;
  return `${base}velkaro${sep}app.log`;
}

/** The copied text: the shown entries, oldest first, one line each. */
export function copiedText(shown: PageLogEntry[]): string {
  return [...shown].reverse().map(formatLogLine).join('\n');
}

export function DiagnosticsPanel({ logs, onClear }: DiagnosticsPanelProps) {
  const [warningsOnly, setWarningsOnly] = useState(false);
  const [copied, setCopied] = useState(false);
  const [path, setPath] = useState<string | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    let open = true;
    configDir()
      .then((folder) => {
        if (open) setPath(logFilePath(folder));
      })
      .catch(() => {});
    return () => {
      open = false;
      clearTimeout(copiedTimer.current);
    };
  }, []);

  const warnings = logs.filter((e) => e.level !== 'info');
  const shown = warningsOnly ? warnings : logs;

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(copiedText(shown));
      setCopied(true);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), 1500);
    } catch {
      // a clipboard that refuses leaves the button as it was
    }
  };

  const segment = (on: boolean, label: string, count: number, choose: () => void) => (
    <button type="button" role="radio" aria-checked={on} className={on ? 'on' : undefined} onClick={choose}>
      {label} <span className="desk-dim">{count}</span>
    </button>
  );

  return (
    <>
      <div className="desk-row" style={{ alignItems: 'center' }}>
        <div className="desk-segments" role="radiogroup" aria-label="Entries">
          {segment(!warningsOnly, 'All', logs.length, () => setWarningsOnly(false))}
          {segment(warningsOnly, 'Warnings and errors', warnings.length, () => setWarningsOnly(true))}
        </div>
        <div style={{ display: 'flex', gap: 16 }}>
          <button type="button" className="desk-link-button" disabled={shown.length === 0} onClick={() => void copy()}>
            {copied ? 'Copied' : 'Copy'}
          </button>
          <button
            type="button"
            className="desk-link-button quiet"
            disabled={logs.length === 0}
            onClick={() => void onClear()}
          >
            Clear
          </button>
        </div>
      </div>
      <div className="desk-log" role="log" aria-label="Log">
        {shown.length === 0 ? (
          <div className="desk-meta empty">{warningsOnly ? 'No warnings or errors.' : 'Nothing logged yet.'}</div>
        ) : (
          shown.map((entry) => (
            <div key={entry.id} className={`desk-log-entry ${entry.level}`}>
              <span className="time">{entry.timestamp}</span>
              <span className="source">{entry.source}</span>
              <span className="message">
                {entry.level !== 'info' && <span className="level">{entry.level}</span>}
                {entry.message}
              </span>
            </div>
          ))
        )}
      </div>
      {path !== null && (
        <p className="desk-meta" style={{ marginTop: 'auto' }}>
          Installed builds also write this log and the background service's to{' '}
          <span className="mono desk-path">{path}</span>. The file is replaced at each launch.
        </p>
      )}
    </>
  );
}
