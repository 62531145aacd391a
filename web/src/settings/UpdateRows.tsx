// The update rows of the settings page: the status line with "Check now" or
// "Install and restart", and the offered version's release notes as text.
import { ErrorLine } from '../ErrorLine';
import { formatCheckedAt } from '../helpers';
import type { UpdateStatus } from '../update/updateStatus';

export interface UpdateRowsProps {
  status: UpdateStatus;
  error: string | null;
  onCheck: () => void;
  onInstall: () => void;
}

export function UpdateRows({ status, error, onCheck, onInstall }: UpdateRowsProps) {
  let line: string;
  if (status.error !== null) line = status.error;
  else if (status.installing) line = 'Velkaro restarts in a moment.';
  else if (status.checking) line = 'Checking…';
  else if (status.lastChecked !== null) line = `Checked ${formatCheckedAt(status.lastChecked)}`;
  else line = 'Not checked yet.';
  const notes = status.available?.[1]?.trim() ?? '';
  return (
    <div className="desk-stack">
      <div className="desk-row">
        <span className={status.error !== null ? 'desk-error' : 'desk-meta'}>{line}</span>
        {status.available ? (
          <button type="button" className="desk-button primary" disabled={status.installing} onClick={onInstall}>
            Install and restart
          </button>
        ) : (
          <button type="button" className="desk-link-button" disabled={status.checking} onClick={onCheck}>
            Check now
          </button>
        )}
      </div>
      {notes !== '' && <div className="desk-notes">{notes}</div>}
      <ErrorLine text={error} />
    </div>
  );
}
