// The chosen applications that keep the pointer on this machine, and the
// picker of running applications that polls while it is open.
import { useEffect, useState } from 'react';
import { invoke } from '../bridge';
import { ErrorLine } from '../ErrorLine';
import { reasonText } from '../helpers';
import { mergeRunningApps, toApps, type AppInfo } from './pointerApps';

export const runningAppsPollMs = 2000;

function Picker({ chosen, onAdd, onDone }: { chosen: AppInfo[]; onAdd: (app: AppInfo) => void; onDone: () => void }) {
  const [running, setRunning] = useState<AppInfo[] | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let open = true;
    const ask = () => {
      invoke('get_running_apps').then(
        (answer) => {
          if (!open) return;
          setError(null);
          setRunning((shown) => mergeRunningApps(shown, toApps(answer)));
        },
        (failure: unknown) => {
          if (open) setError(reasonText(failure));
        },
      );
    };
    ask();
    const timer = setInterval(ask, runningAppsPollMs);
    return () => {
      open = false;
      clearInterval(timer);
    };
  }, []);

  const offered = (running ?? []).filter((a) => !chosen.some((c) => c.id === a.id));
  return (
    <div className="settings-list">
      <div className="desk-row">
        <span className="desk-meta">Apps with a window open</span>
        <button type="button" className="desk-link-button" onClick={onDone}>
          Done
        </button>
      </div>
      {error !== null && <span className="desk-error">{error}</span>}
      {running === null && error === null && <span className="desk-meta">Looking…</span>}
      {running !== null && offered.length === 0 && (
        <span className="desk-meta">No other app has a window open. An app you open shows up here.</span>
      )}
      {offered.map((app) => (
        <div key={app.id} className="desk-row">
          <span className="desk-stack">
            <span>{app.name}</span>
            <span className="desk-meta">{app.id}</span>
          </span>
          <button type="button" className="desk-link-button quiet" onClick={() => onAdd(app)}>
            Add
          </button>
        </div>
      ))}
    </div>
  );
}

export interface PointerAppsEditorProps {
  apps: AppInfo[] | undefined;
  error: string | null;
  onChange: (apps: AppInfo[]) => void;
}

export function PointerAppsEditor({ apps, error, onChange }: PointerAppsEditorProps) {
  const [picking, setPicking] = useState(false);
  return (
    <>
      {apps !== undefined && apps.length > 0 && (
        <div className="settings-list">
          {apps.map((app, index) => (
            <div key={`${index}:${app.id}`} className="desk-row">
              <span className="desk-stack">
                <span>{app.name}</span>
                <span className="desk-meta">{app.id}</span>
              </span>
              <button
                type="button"
                className="desk-link-button quiet"
                onClick={() => onChange(apps.filter((_, i) => i !== index))}
              >
                Remove
              </button>
            </div>
          ))}
        </div>
      )}
      <span className="desk-meta">
        While a listed app is in front, the pointer moves only across this machine&apos;s displays. Switching to another
        app lets it cross again.
      </span>
      {picking && apps !== undefined ? (
        <Picker chosen={apps} onAdd={(app) => onChange([...apps, app])} onDone={() => setPicking(false)} />
      ) : (
        <div>
          <button type="button" className="desk-button" disabled={apps === undefined} onClick={() => setPicking(true)}>
            Add an app
          </button>
        </div>
      )}
      <ErrorLine text={error} />
    </>
  );
}
