// The rows of the machines rail, built from the root state: new machines that
// ask to connect, then the other machines of the layout, ranked so that
// requests come first and absent machines last.
import { isolated } from '../foreignText';
import { displayName, hostPart } from '../helpers';
import type { RootState } from '../rootState';

export interface RailRequest {
  code: string;
  legacy: boolean;
}

export interface RailMachine {
  id: string;
  name: string;
  state: string;
  detail: string;
  hasInput: boolean;
  away: boolean;
  unpaired: boolean;
  request: RailRequest | null;
}

type RowInputs = Pick<
  RootState,
  'machines' | 'names' | 'mode' | 'connectedServer' | 'peers' | 'pendingRequests' | 'inputPosition'
>;

function rank(row: RailMachine): number {
  if (row.request) return 0;
  return row.away ? 2 : 1;
}

export function railMachines(state: RowInputs): RailMachine[] {
  const { machines, names, mode, connectedServer, peers, pendingRequests, inputPosition } = state;
  const rows: RailMachine[] = [];
  for (const r of pendingRequests) {
    if (machines.some((m) => m.id === r.id)) continue;
    rows.push({
      id: r.id,
      name: displayName({ id: r.id, name: r.machineName }, names),
      state: 'asks to connect',
      detail: `${isolated(hostPart(r.address))} · new`,
      hasInput: false,
      away: false,
      unpaired: false,
      request: { code: r.code, legacy: r.legacyCode },
    });
  }
  for (const m of machines) {
    if (m.isLocal) continue;
    const request = pendingRequests.find((r) => r.id === m.id);
    const peer = peers.find((p) => p.id === m.id);
    const hasInput = inputPosition !== null && inputPosition.machineId === m.id;
    let state: string;
    if (hasInput) state = 'pointer is here';
    else if (request) state = 'asks to connect';
    else if (m.status === 'connected') state = 'connected';
    else if (m.status === 'connecting') state = 'connecting';
    else state = 'not connected';
    let detail = '';
    if (mode === 'client' && connectedServer && m.name === connectedServer.name)
      detail = `server · ${isolated(hostPart(connectedServer.address))}`;
    else if (peer) detail = `client · ${isolated(hostPart(peer.address))}`;
    else if (request) detail = isolated(hostPart(request.address));
    rows.push({
      id: m.id,
      name: displayName(m, names),
      state,
      detail,
      hasInput,
      away: !request && m.status !== 'connected',
      unpaired: peer !== undefined && !peer.paired,
      request: request ? { code: request.code, legacy: request.legacyCode } : null,
    });
  }
  // Array.prototype.sort is stable, so each rank keeps the order above.
  return rows.sort((a, b) => rank(a) - rank(b));
}

export function railEmptyLine(state: Pick<RootState, 'mode' | 'connectedServer'>, localName: string): string {
  if (state.mode === 'server')
    return `None yet. Install Velkaro on another machine on this network and choose Client there. It finds ${localName} by itself.`;
  if (state.mode === 'client' && !state.connectedServer) return 'Not connected to a server.';
  return 'None yet.';
}
