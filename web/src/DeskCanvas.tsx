// The desk's drawing area. This frame lists the machines as plates and opens
// the machine and desk menus; the full canvas draws their displays and links.
import type { MouseEvent } from 'react';
import { displayName } from './helpers';
import { showContextMenu, type MenuEntry } from './menus';
import type { TopologyMachine } from './records';
import type { SelectedLink } from './DeskWindow';

export interface DeskCanvasProps {
  machines: TopologyMachine[];
  names: Record<string, string>;
  meta: Record<string, string>;
  litMachineId: string | null;
  editable: boolean;
  selectedMachineId: string | null;
  insetRight: number;
  showReadout: boolean;
  onSelectMachine: (id: string | null) => void;
  onSelectLink: (link: SelectedLink | null) => void;
  machineMenu: (machineId: string, displayId: string | null) => MenuEntry[];
  linkMenu: (link: SelectedLink) => MenuEntry[];
  matMenu: () => MenuEntry[];
}

function displayCount(n: number): string {
  return n === 1 ? '1 display' : `${n} displays`;
}

export function DeskCanvas(props: DeskCanvasProps) {
  const openMenu = (event: MouseEvent, entries: MenuEntry[]) => {
    event.preventDefault();
    event.stopPropagation();
    void showContextMenu(entries);
  };

  return (
    <div
      className="desk-canvas"
      style={{ paddingRight: props.insetRight }}
      onClick={() => props.onSelectMachine(null)}
      onContextMenu={(event) => openMenu(event, props.matMenu())}
    >
      <div className="desk-frame-list">
        {props.machines.map((machine) => (
          <button
            type="button"
            key={machine.id}
            className={`desk-plate desk-frame-machine${machine.id === props.selectedMachineId ? ' selected' : ''}`}
            aria-pressed={machine.id === props.selectedMachineId}
            onClick={(event) => {
              event.stopPropagation();
              props.onSelectMachine(machine.id);
            }}
            onContextMenu={(event) => openMenu(event, props.machineMenu(machine.id, machine.monitors[0]?.id ?? null))}
          >
            <span className={machine.id === props.litMachineId ? 'rail-machine-name desk-accent' : 'rail-machine-name'}>
              {displayName(machine, props.names)}
            </span>
            <span className="desk-meta">{props.meta[machine.id] ?? displayCount(machine.monitors.length)}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
