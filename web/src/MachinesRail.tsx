// The left column of the main window: the local machine's head lines and the
// foot with the links to the settings page and the diagnostics panel.
import { useEffect, useState } from 'react';
import { appVersion } from './bridge';

export interface MachinesRailProps {
  name: string;
  summary: string;
  switchLabel: string | null;
  pausedLine: string;
  sharingInput: boolean;
  roleMenuOpen: boolean;
  roleMenuPinned: boolean;
  onToggleRoleMenu: () => void;
  selectedMachineId: string | null;
  settingsOpen: boolean;
  onOpenSettings: () => void;
  diagnosticsOpen: boolean;
  onOpenDiagnostics: () => void;
}

export function MachinesRail(props: MachinesRailProps) {
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let shown = true;
    appVersion()
      .then((v) => {
        if (shown) setVersion(v);
      })
      .catch(() => {});
    return () => {
      shown = false;
    };
  }, []);

  return (
    <nav className="rail" aria-label="Machines">
      <section className="rail-section">
        <div className="rail-line">
          <span className="rail-name" title={props.name}>
            {props.name}
          </span>
          {!props.roleMenuPinned && (
            <button
              type="button"
              className="desk-link-button"
              aria-expanded={props.roleMenuOpen}
              onClick={props.onToggleRoleMenu}
            >
              Change role
            </button>
          )}
        </div>
        <span className="desk-meta">{props.summary}</span>
        {props.switchLabel !== null && !props.sharingInput && <span className="desk-meta">{props.pausedLine}</span>}
      </section>
      <div className="rail-foot">
        <button
          type="button"
          className="desk-link-button"
          aria-pressed={props.settingsOpen}
          onClick={props.onOpenSettings}
        >
          Settings
        </button>
        <button
          type="button"
          className="desk-link-button"
          aria-pressed={props.diagnosticsOpen}
          onClick={props.onOpenDiagnostics}
        >
          Diagnostics
        </button>
        {version !== null && <span className="desk-dim">{version}</span>}
      </div>
    </nav>
  );
}
