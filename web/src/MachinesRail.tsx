// The left column of the main window: the local machine's head with the
// sharing switch and the notices, the role menu, the other machines with the
// requests that wait for an answer, an incoming copy, and the foot with the
// links to the settings page and the diagnostics panel.
import { useEffect, useState, type ReactNode } from 'react';
import { appVersion } from './bridge';
import { ForeignName, isolated } from './foreignText';
import { IncomingCopy } from './rail/IncomingCopy';
import type { RailMachine } from './rail/railRows';
import './rail/rail.css';

export interface MachinesRailProps {
  name: string;
  summary: string;
  switchLabel: string | null;
  pausedLine: string;
  sharingInput: boolean;
  onToggleSharing: () => void;
  notices: ReactNode;
  roleMenu: ReactNode;
  roleMenuOpen: boolean;
  roleMenuPinned: boolean;
  onToggleRoleMenu: () => void;
  machines: RailMachine[];
  emptyLine: string;
  selectedMachineId: string | null;
  onSelectMachine: (id: string) => void;
  onAccept: (id: string) => void;
  onReject: (id: string) => void;
  settingsOpen: boolean;
  onOpenSettings: () => void;
  diagnosticsOpen: boolean;
  onOpenDiagnostics: () => void;
}

interface RowProps {
  row: RailMachine;
  selected: boolean;
  onSelect: (id: string) => void;
  onAccept: (id: string) => void;
  onReject: (id: string) => void;
}

function RailMachineRow({ row, selected, onSelect, onAccept, onReject }: RowProps) {
  const stateClass = row.hasInput ? 'desk-accent' : row.away ? 'desk-meta' : undefined;
  return (
    <div className={selected ? 'rail-machine selected' : 'rail-machine'} onClick={() => onSelect(row.id)}>
      <button type="button" className="rail-machine-head" aria-pressed={selected}>
        <span className="rail-line">
          <span className="rail-machine-title">
            <ForeignName name={row.name} className="rail-machine-name" cut />
          </span>
          <span className={stateClass}>{row.state}</span>
        </span>
      </button>
      {row.detail !== '' && <span className="desk-meta">{row.detail}</span>}
      {row.unpaired && <span className="desk-error">Not paired</span>}
      {row.request && (
        <>
          {row.request.code !== '' && (
            <span className="rail-request-code">
              <span className="desk-meta">
                Accept if <ForeignName name={row.name} /> shows
              </span>
              <bdi className="desk-code">{row.request.code}</bdi>
            </span>
          )}
          {row.request.legacy && (
            <span className="desk-error">
              <bdi>{row.name}</bdi> runs an older release, which makes the code from the keys alone. A machine in
              between can match it, so update <bdi>{row.name}</bdi> before accepting.
            </span>
          )}
          <div className="desk-callout-buttons" onClick={(event) => event.stopPropagation()}>
            <button type="button" className="desk-button" onClick={() => onReject(row.id)}>
              Decline
            </button>
            <button type="button" className="desk-button primary" onClick={() => onAccept(row.id)}>
              Accept
            </button>
          </div>
        </>
      )}
    </div>
  );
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

  const menuShown = props.roleMenuPinned || props.roleMenuOpen;

  return (
    <nav className="rail" aria-label="Machines">
      <section className="rail-section">
        <div className="rail-line">
          <bdi className="rail-name" title={isolated(props.name)}>
            {props.name}
          </bdi>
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
        {props.switchLabel !== null && (
          <div className="rail-line">
            <span>{props.switchLabel}</span>
            <button
              type="button"
              role="switch"
              aria-checked={props.sharingInput}
              aria-label={props.switchLabel}
              className={props.sharingInput ? 'desk-switch on' : 'desk-switch'}
              onClick={props.onToggleSharing}
            />
          </div>
        )}
        {props.switchLabel !== null && !props.sharingInput && <span className="desk-meta">{props.pausedLine}</span>}
        {props.notices}
      </section>
      {/* Only the middle scrolls: the head and the foot stay in view however many machines there are. */}
      <div className="rail-body">
        {menuShown && props.roleMenu}
        <section className="rail-section" aria-label="Other machines">
          <span className="rail-title">Machines</span>
          {props.machines.length === 0 && <span className="desk-meta">{props.emptyLine}</span>}
          {props.machines.map((row) => (
            <RailMachineRow
              key={row.id}
              row={row}
              selected={row.id === props.selectedMachineId}
              onSelect={props.onSelectMachine}
              onAccept={props.onAccept}
              onReject={props.onReject}
            />
          ))}
        </section>
      </div>
      <IncomingCopy />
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
