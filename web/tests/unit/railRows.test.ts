import { describe, expect, it } from 'vitest';
import { railEmptyLine, railMachines } from '../../src/rail/railRows';
import { serverAddress } from '../../src/rail/RoleMenu';
import { initialRootState, type RootState } from '../../src/rootState';
import { normalizeTopology } from '../../src/topology';

const layout = normalizeTopology({
  machines: [
    { id: 'pc', name: 'pc', isLocal: true, status: 'connected', monitors: [] },
    { id: 'gone', name: 'gone', status: 'disconnected', monitors: [] },
    { id: 'lap', name: 'lap', status: 'connected', monitors: [] },
    { id: 'office', name: 'Office', status: 'connected', monitors: [] },
    { id: 'known', name: 'known', status: 'disconnected', monitors: [] },
  ],
  connections: [],
});

const request = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  address: '10.0.0.7:51000',
  machineName: `${id}-host`,
  code: '123456',
  legacyCode: false,
  encryption: '',
  ...extra,
});

const state = (extra: Partial<RootState>): RootState => ({ ...initialRootState, ...layout, ...extra });

describe('rail rows', () => {
  it('ranks requests first, then present machines, then absent ones, each group in its own order', () => {
    const rows = railMachines(
      state({
        mode: 'server',
        pendingRequests: [request('known'), request('stranger', { address: '[fe80::9]:4000' })],
        peers: [{ id: 'lap', address: '10.0.0.3:5000', code: '', encryption: 'TLS 1.3', paired: false }],
        names: { stranger: 'Given' },
      }),
    );
    expect(rows.map((r) => [r.id, r.name, r.state, r.detail, r.away, r.unpaired])).toEqual([
      ['stranger', 'Given', 'asks to connect', '\u2068fe80::9\u2069 · new', false, false],
      ['known', 'known', 'asks to connect', '\u206810.0.0.7\u2069', false, false],
      ['lap', 'lap', 'connected', 'client · \u206810.0.0.3\u2069', false, true],
      ['office', 'Office', 'connected', '', false, false],
      ['gone', 'gone', 'not connected', '', true, false],
    ]);
    expect(rows[0].request).toEqual({ code: '123456', legacy: false });
    expect(rows.find((r) => r.id === 'pc')).toBeUndefined();
  });

  it('says where the pointer is and which row is the connected server', () => {
    const rows = railMachines(
      state({
        mode: 'client',
        connectedServer: { id: 'server-1', name: 'Office', address: '[fe80::5]:24900', port: 24900 },
        inputPosition: { machineId: 'known', x: 0, y: 0 },
        pendingRequests: [request('known')],
      }),
    );
    const byId = Object.fromEntries(rows.map((r) => [r.id, r]));
    expect(byId.known.state).toBe('pointer is here');
    expect(byId.known.hasInput).toBe(true);
    expect(byId.known.request).not.toBeNull();
    expect(byId.office.detail).toBe('server · \u2068fe80::5\u2069');
  });

  it.each([
    [
      'server',
      null,
      'None yet. Install Velkaro on another machine on this network and choose Client there. It finds pc by itself.',
    ],
    ['client', null, 'Not connected to a server.'],
    ['client', { id: 's', name: 'S', address: 'S:1', port: 1 }, 'None yet.'],
    ['idle', null, 'None yet.'],
  ] as const)('the empty line in the %s role', (mode, connectedServer, line) => {
    expect(railEmptyLine({ mode, connectedServer }, 'pc')).toBe(line);
  });
});

describe('found servers', () => {
  it.each([
    ['192.168.1.20', '192.168.1.20:24900'],
    ['studio.local', 'studio.local:24900'],
    ['fe80::5', '[fe80::5]:24900'],
    ['[fe80::5]', '[fe80::5]:24900'],
  ])('connects to %s as %s', (address, to) => {
    expect(serverAddress({ address, port: 24900 })).toBe(to);
  });
});
