// The context menus of the desk: a machine with the display under the
// pointer, a link, and the empty desk.
import type { MenuEntry } from './menus';
import type { ConnectedPeer, TopologyMachine } from './records';
import type { Mode } from './status';

export interface MachineMenuContext {
  editable: boolean;
  mode: Mode;
  peers: ConnectedPeer[];
  onDetails: (machineId: string) => void;
  onRemoveDisplay: (displayId: string) => void;
  onDetectDisplays: () => void;
  onDisconnect: (machineId: string) => void;
  onForget: (machineId: string) => void;
}

/** "Details", "Remove display" for an absent display, then at most one of Detect displays, Disconnect or Forget. */
export function machineMenuEntries(
  machine: TopologyMachine | undefined,
  displayId: string | null,
  context: MachineMenuContext,
): MenuEntry[] {
  if (!machine) return [];
  const entries: MenuEntry[] = [{ text: 'Details', action: () => context.onDetails(machine.id) }];
  const display = machine.monitors.find((d) => d.id === displayId);
  if (context.editable && display?.absent === true) {
    entries.push('separator', { text: 'Remove display', action: () => context.onRemoveDisplay(display.id) });
  }
  if (machine.isLocal) {
    entries.push('separator', { text: 'Detect displays', action: context.onDetectDisplays });
  } else if (context.mode === 'server' && context.peers.some((p) => p.id === machine.id)) {
    entries.push('separator', { text: 'Disconnect', action: () => context.onDisconnect(machine.id) });
  } else if (context.editable && machine.status !== 'connected') {
    entries.push('separator', { text: 'Forget', action: () => context.onForget(machine.id) });
  }
  return entries;
}

/** "Remove link" where the layout can be edited; nothing (no menu) in the client role. */
export function linkMenuEntries(editable: boolean, onRemove: () => void): MenuEntry[] {
  return editable ? [{ text: 'Remove link', action: onRemove }] : [];
}

export function matMenuEntries(
  onDetectDisplays: () => void,
  onSettings: () => void,
  onDiagnostics: () => void,
): MenuEntry[] {
  return [
    { text: 'Detect displays', action: onDetectDisplays },
    'separator',
    { text: 'Settings', action: onSettings },
    { text: 'Diagnostics', action: onDiagnostics },
  ];
}
