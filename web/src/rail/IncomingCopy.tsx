// The rail's incoming copy: name, bar and sizes while a copy arrives, kept
// for 8 s once it has arrived.
import { useEffect, useState } from 'react';
import { listen } from '../bridge';
import { copyFraction, hasArrived, toCopyProgress } from '../copyProgress';
import { formatBytes } from '../helpers';
import type { CopyProgress } from '../records';

export const arrivedShownMs = 8000;

export function IncomingCopy() {
  const [copy, setCopy] = useState<CopyProgress | null>(null);

  useEffect(() => {
    let shown = true;
    const subscription = listen('copy-progress', (payload) => {
      const next = toCopyProgress(payload);
      if (!shown || !next) return;
      setCopy(next.total > 0 ? next : null);
    });
    subscription.catch(() => {});
    return () => {
      shown = false;
      subscription.then((end) => end()).catch(() => {});
    };
  }, []);

  const arrived = copy !== null && hasArrived(copy);
  useEffect(() => {
    if (!arrived) return;
    const timer = setTimeout(() => setCopy(null), arrivedShownMs);
    return () => clearTimeout(timer);
  }, [arrived]);

  if (!copy) return null;
  return (
    <section className="rail-section" aria-label="Incoming copy">
      <span className="rail-title">Incoming copy</span>
      <bdi className="rail-copy-name" title={copy.name}>
        {copy.name}
      </bdi>
      <progress className="rail-progress" value={copyFraction(copy)} max={1} />
      <span className="desk-meta">
        {arrived
          ? `${formatBytes(copy.total)} · arrived`
          : `${formatBytes(copy.received)} of ${formatBytes(copy.total)}`}
      </span>
    </section>
  );
}
