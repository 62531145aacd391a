// What a daemon status record changes in the page's root state.
import { isRecord, textOrNone } from './helpers';
import type { ConnectedPeer, DiscoveredServer, InputPosition, PendingRequest } from './records';

export type Mode = 'idle' | 'server' | 'client';

export interface PairingState {
  code: string | null;
  legacy: boolean;
  awaitingApproval: boolean;
  keyChangedHost: string | null;
}

export interface StatusState {
  mode: Mode;
  sharingInput: boolean;
  listeningPort: number | null;
  connectedServer: DiscoveredServer | null;
  peers: ConnectedPeer[];
  pendingRequests: PendingRequest[];
  discoveredServers: DiscoveredServer[];
  pairing: PairingState;
  inputTransferred: boolean;
  inputPosition: InputPosition | null;
}

export function modeOf(status: Record<string, unknown>): Mode {
  if (status.isIdle === true) return 'idle';
  return status.isServer === true ? 'server' : 'client';
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
}

function port(value: unknown): number {
  return typeof value === 'number' && Number.isInteger(value) && value > 0 && value < 65536 ? value : 0;
}

export function toServer(raw: unknown): DiscoveredServer | null {
  if (!isRecord(raw)) return null;
  const id = text(raw.id);
  if (id === '') return null;
  return { id, name: text(raw.name), address: text(raw.address), port: port(raw.port) };
}

export function toPeer(raw: unknown): ConnectedPeer | null {
  if (!isRecord(raw)) return null;
  const id = text(raw.id);
  if (id === '') return null;
  return {
    id,
    address: text(raw.address),
    code: text(raw.code),
    encryption: text(raw.encryption),
    paired: raw.paired === true,
  };
}

export function toRequest(raw: unknown): PendingRequest | null {
  if (!isRecord(raw)) return null;
  const id = text(raw.id);
  if (id === '') return null;
  return {
    id,
    address: text(raw.address),
    machineName: text(raw.machineName),
    code: text(raw.code),
    legacyCode: raw.legacyCode === true,
    encryption: text(raw.encryption),
  };
}

function list<T>(raw: unknown, read: (item: unknown) => T | null): T[] {
  if (!Array.isArray(raw)) return [];
  return raw.map(read).filter((item): item is T => item !== null);
}

/** A pointer position event, or none when its shape is wrong. */
export function toInputPosition(raw: unknown): InputPosition | null {
  if (!isRecord(raw) || typeof raw.machineId !== 'string') return null;
  const { x, y } = raw;
  if (typeof x !== 'number' || typeof y !== 'number' || !Number.isFinite(x) || !Number.isFinite(y)) {
    return null;
  }
  return { machineId: raw.machineId, x, y };
}

/**
 * The root state after a daemon status record. A record of the wrong shape
 * changes nothing; missing lists become empty and missing texts none.
 */
export function applyStatus<S extends StatusState>(state: S, raw: unknown): S {
  if (!isRecord(raw)) return state;
  const mode = modeOf(raw);
  const inputTransferred = raw.inputTransferred === true;
  const listening = port(raw.listeningPort);
  let inputPosition = state.inputPosition;
  if (raw.isIdle === true || (raw.isServer !== true && !inputTransferred)) inputPosition = null;
  if (mode === 'client' && !inputTransferred) inputPosition = null;
  return {
    ...state,
    mode,
    sharingInput: raw.inputEnabled === true,
    listeningPort: listening === 0 ? null : listening,
    connectedServer: toServer(raw.connectedServer),
    peers: list(raw.connectedPeers, toPeer),
    pendingRequests: list(raw.pendingRequests, toRequest),
    discoveredServers: list(raw.discoveredServers, toServer),
    pairing: {
      code: textOrNone(raw.pairingCode),
      legacy: raw.legacyPairingCode === true,
      awaitingApproval: raw.awaitingApproval === true,
      keyChangedHost: textOrNone(raw.serverKeyChanged),
    },
    inputTransferred,
    inputPosition,
  };
}
