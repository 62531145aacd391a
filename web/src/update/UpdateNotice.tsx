// The rail's update notice: shown while this version is withdrawn, while a
// required update failed, or when a newer major version is on offer.
import { useState } from 'react';
import { invoke } from '../bridge';
import { reasonText } from '../helpers';
import { hasNewerMajor, useUpdateStatusFeed, type UpdateStatus } from './updateStatus';

export function noticeShows(status: UpdateStatus): boolean {
  return (
    status.support === 'withdrawn' ||
    (status.support === 'updateRequired' && status.error !== null) ||
    hasNewerMajor(status)
  );
}

function firstLine(status: UpdateStatus): { text: string; error: boolean } {
  const label = status.available ? `Velkaro ${status.available[0]}` : 'a newer version';
  if (status.support === 'withdrawn')
    return {
      text: `Velkaro ${status.currentVersion} has been withdrawn and no longer shares the keyboard and mouse. Install ${label} to go on.`,
      error: true,
    };
  if (status.support === 'updateRequired')
    return { text: `Velkaro ${status.currentVersion} is no longer supported. Install ${label} to go on.`, error: true };
  return { text: `${label} is out. Settings > Updates has its release notes.`, error: false };
}

export function UpdateNotice() {
  const [status] = useUpdateStatusFeed();
  const [localError, setLocalError] = useState<string | null>(null);
  if (!status || !noticeShows(status)) return null;

  const line = firstLine(status);
  const download = () => {
    setLocalError(null);
    invoke('open_download_page').catch((error: unknown) => setLocalError(reasonText(error)));
  };
  const install = () => {
    setLocalError(null);
    invoke('install_update').catch((error: unknown) => console.warn('Update not installed:', error));
  };
  const metaLine = localError ?? status.error;

  return (
    <div className="rail-notice">
      <span className={line.error ? 'desk-error' : undefined}>{line.text}</span>
      {status.installing ? (
        <span className="desk-meta">Installing. Velkaro restarts in a moment.</span>
      ) : (
        <>
          {metaLine !== null && <span className="desk-meta">{metaLine}</span>}
          {(status.downloadUrl !== null || status.available !== null) && (
            <div className="desk-callout-buttons">
              {status.downloadUrl !== null && (
                <button type="button" className="desk-button" onClick={download}>
                  Download
                </button>
              )}
              {status.available !== null && (
                <button type="button" className="desk-button primary" onClick={install}>
                  {status.error !== null ? 'Try again' : 'Install and restart'}
                </button>
              )}
            </div>
          )}
        </>
      )}
    </div>
  );
}
