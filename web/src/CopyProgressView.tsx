// The stand-alone view of a copy's progress, for a window of its own.
import { useEffect, useState } from 'react';
import { invoke, listen } from './bridge';
import { addSample, copyDetails, copyFraction, copyRate, toCopyProgress, type Sample } from './copyProgress';
import type { CopyProgress } from './records';

interface ViewState {
  progress: CopyProgress | null;
  samples: Sample[];
}

export function CopyProgressView() {
  const [view, setView] = useState<ViewState>({ progress: null, samples: [] });

  useEffect(() => {
    let open = true;
    const take = (raw: unknown) => {
      const progress = toCopyProgress(raw);
      if (!open || !progress) return;
      const now = performance.now() / 1000;
      setView((v) => ({ progress, samples: addSample(v.samples, now, progress.received) }));
    };
    const subscription = listen('copy-progress', take);
    subscription.catch(() => {});
    invoke('get_copy_progress')
      .then((answer) => {
        if (answer !== null) take(answer);
      })
      .catch(() => {});
    return () => {
      open = false;
      subscription.then((end) => end()).catch(() => {});
    };
  }, []);

  const { progress, samples } = view;
  if (!progress) return <div className="copy-progress" />;
  return (
    <div className="copy-progress" title={progress.name}>
      <div className="copy-progress-name">{progress.name}</div>
      <progress className="copy-progress-bar" value={copyFraction(progress)} max={1} />
      <div className="copy-progress-details">{copyDetails(progress, copyRate(samples))}</div>
    </div>
  );
}
