import { describe, expect, it } from 'vitest';
import { initialRootState } from '../../src/rootState';
import { applyStatus } from '../../src/status';

const status = (extra: Record<string, unknown> = {}) => ({
  isIdle: false,
  isServer: true,
  inputEnabled: true,
  listeningPort: 24900,
  connectedServer: null,
  connectedPeers: [{ id: 'laptop', address: '10.0.0.2:5000', code: '', encryption: 'TLS', paired: false }],
  pendingRequests: [],
  discoveredServers: [],
  pairingCode: null,
  legacyPairingCode: false,
  awaitingApproval: false,
  serverKeyChanged: null,
  inputTransferred: false,
  ...extra,
});

const pointer = { machineId: 'laptop', x: 5, y: 6 };

describe('applyStatus', () => {
  it.each([
    ['idle', { isIdle: true, isServer: true }, 'idle'],
    ['server', { isIdle: false, isServer: true }, 'server'],
    ['client', { isIdle: false, isServer: false }, 'client'],
    ['missing flags', { isIdle: undefined, isServer: undefined }, 'client'],
  ])('reads the %s role', (_, flags, mode) => {
    expect(applyStatus(initialRootState, status(flags)).mode).toBe(mode);
  });

  it.each([
    ['the server role', { isServer: true }, pointer],
    ['a client that holds the input', { isServer: false, inputTransferred: true }, pointer],
    ['a client without the input', { isServer: false, inputTransferred: false }, null],
    ['the idle role', { isIdle: true, inputTransferred: true }, null],
  ])('keeps the pointer position in %s only when it can move', (_, flags, kept) => {
    const before = { ...initialRootState, inputPosition: pointer };
    expect(applyStatus(before, status(flags)).inputPosition).toEqual(kept);
  });

  it('turns lists given as objects, texts of the wrong kind and a bad port into empty values', () => {
    const next = applyStatus(
      initialRootState,
      status({
        connectedPeers: { laptop: {} },
        pendingRequests: 'none',
        discoveredServers: [null, { id: 'srv', name: 'Office', address: '10.0.0.9:24900', port: 24900 }],
        listeningPort: 1e309,
        pairingCode: 4711,
        serverKeyChanged: { host: 'x' },
        connectedServer: 'office',
        legacyPairingCode: 'yes',
      }),
    );
    expect(next).toMatchObject({
      peers: [],
      pendingRequests: [],
      discoveredServers: [{ id: 'srv', name: 'Office', address: '10.0.0.9:24900', port: 24900 }],
      listeningPort: null,
      connectedServer: null,
      pairing: { code: null, legacy: false, awaitingApproval: false, keyChangedHost: null },
    });
  });

  it('reads numeric ids as text and keeps an unpaired peer unpaired', () => {
    const next = applyStatus(
      initialRootState,
      status({ connectedPeers: [{ id: 42, address: '10.0.0.2:5000', paired: 'true' }] }),
    );
    expect(next.peers).toEqual([{ id: '42', address: '10.0.0.2:5000', code: '', encryption: '', paired: false }]);
  });

  it.each([null, 'running', [status()], 17])('leaves the state alone for a status of %j', (raw) => {
    const before = { ...initialRootState, mode: 'server' as const, sharingInput: true };
    expect(applyStatus(before, raw)).toBe(before);
  });
});
