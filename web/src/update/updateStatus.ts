// The desktop program's update status as the page reads it, and the feed
// that keeps a component's copy of it current.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen } from '../bridge';
import { isRecord, textOrNone } from '../helpers';

export type UpdateSupport = 'supported' | 'updateRequired' | 'withdrawn';

export interface UpdateStatus {
  currentVersion: string;
  enabled: boolean;
  betaAvailable: boolean;
  checking: boolean;
  installing: boolean;
  /** The offered version and its release notes. */
  available: [string, string | null] | null;
  lastChecked: number | null;
  error: string | null;
  support: UpdateSupport;
  downloadUrl: string | null;
}

function offer(raw: unknown): [string, string | null] | null {
  if (!Array.isArray(raw) || raw.length !== 2 || typeof raw[0] !== 'string') return null;
  return [raw[0], typeof raw[1] === 'string' ? raw[1] : null];
}

/** A status record, or none when it is not one; members of the wrong type read as absent. */
export function toUpdateStatus(raw: unknown): UpdateStatus | null {
  if (!isRecord(raw)) return null;
  const support = raw.support === 'updateRequired' || raw.support === 'withdrawn' ? raw.support : 'supported';
  const checked = raw.lastChecked;
  return {
    currentVersion: typeof raw.currentVersion === 'string' ? raw.currentVersion : '',
    enabled: raw.enabled === true,
    betaAvailable: raw.betaAvailable === true,
    checking: raw.checking === true,
    installing: raw.installing === true,
    available: offer(raw.available),
    lastChecked: typeof checked === 'number' && Number.isFinite(checked) && checked >= 0 ? checked : null,
    error: textOrNone(raw.error),
    support,
    downloadUrl: textOrNone(raw.downloadUrl),
  };
}

/** The leading decimal number of a version text ("0.9.6" gives 0), or none. */
export function majorVersion(version: string): number | null {
  const match = /^\d+/.exec(version);
  return match ? Number(match[0]) : null;
}

export function hasNewerMajor(status: UpdateStatus): boolean {
  if (!status.available) return false;
  const offered = majorVersion(status.available[0]);
  const current = majorVersion(status.currentVersion);
  return offered !== null && current !== null && offered > current;
}

/**
 * The latest update status: asked once when the component mounts, then
 * replaced by every "update-status" event. The setter lets the component put
 * in the status that a command answered.
 */
export function useUpdateStatusFeed(): [UpdateStatus | null, (status: UpdateStatus) => void] {
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  // An event is newer than the answer to a question asked before it.
  const heardEvent = useRef(false);

  useEffect(() => {
    let shown = true;
    const subscription = listen('update-status', (payload) => {
      const next = toUpdateStatus(payload);
      if (!shown || !next) return;
      heardEvent.current = true;
      setStatus(next);
    });
    subscription.catch(() => {});
    invoke('get_update_status')
      .then((answer) => {
        const next = toUpdateStatus(answer);
        if (shown && next && !heardEvent.current) setStatus(next);
      })
      .catch((error: unknown) => console.warn('Update status unknown:', error));
    return () => {
      shown = false;
      subscription.then((end) => end()).catch(() => {});
    };
  }, []);

  const replace = useCallback((next: UpdateStatus) => setStatus(next), []);
  return [status, replace];
}
