import { describe, expect, it } from 'vitest';
import { logFilePath } from '../../src/DiagnosticsPanel';
import { initialRootState, type RootState } from '../../src/rootState';
import { roleLines, serverLabel } from '../../src/DeskWindow';

const office = { id: 'srv', name: 'Office', address: '10.0.0.9:24900', port: 24900 };

const state = (extra: Partial<RootState>): RootState => ({ ...initialRootState, ...extra });

describe('role lines', () => {
  it.each([
    ['idle without a platform', state({}), 'off', null],
    ['idle on Linux, which reads like Windows', state({ platform: 'linux' }), 'Linux · off', null],
    ['a platform word it does not know', state({ platform: 'constructor' }), 'constructor · off', null],
    [
      'a server without a port',
      state({ mode: 'server', platform: 'windows' }),
      'Windows · server on port 24900',
      'Keyboard and mouse cross linked edges',
    ],
    [
      'a server on its port',
      state({ mode: 'server', listeningPort: 25000 }),
      'server on port 25000',
      'Keyboard and mouse cross linked edges',
    ],
    [
      'a client of a server',
      state({ mode: 'client', connectedServer: office }),
      'client of \u2068Office\u2069',
      "Use \u2068Office\u2069's keyboard and mouse",
    ],
    ['a reconnecting client', state({ mode: 'client' }), 'client, reconnecting', "Use the server's keyboard and mouse"],
    [
      'a client waiting for approval',
      state({
        mode: 'client',
        connectedServer: office,
        pairing: { code: '1234', legacy: false, awaitingApproval: true, keyChangedHost: null },
      }),
      'waiting for \u2068Office\u2069 to accept',
      "Use \u2068Office\u2069's keyboard and mouse",
    ],
  ])('%s', (_, s, summary, switchLabel) => {
    const lines = roleLines(s, 'desk-pc');
    expect(lines.summary).toBe(summary);
    expect(lines.switchLabel).toBe(switchLabel);
  });

  it.each([
    ['server', state({ mode: 'server' }), 'Paused. The keyboard and mouse stay on \u2068desk-pc\u2069.'],
    [
      'client',
      state({ mode: 'client', connectedServer: office }),
      "Paused. \u2068Office\u2069's keyboard and mouse don't reach this machine.",
    ],
    [
      'client without server',
      state({ mode: 'client' }),
      "Paused. The server's keyboard and mouse don't reach this machine.",
    ],
  ])('paused line of a %s', (_, s, line) => {
    expect(roleLines(s, 'desk-pc').pausedLine).toBe(line);
  });

  it.each([
    ['its own name', office, [], 'Office'],
    [
      'a discovered name when it is named by its address',
      { ...office, name: office.address },
      [{ ...office, name: 'Found' }],
      'Found',
    ],
    [
      'the host when nothing names it',
      { ...office, name: '[fe80::9]:24900', address: '[fe80::9]:24900' },
      [],
      'fe80::9',
    ],
  ])('server label from %s', (_, connectedServer, discoveredServers, label) => {
    expect(serverLabel({ connectedServer, discoveredServers })).toBe(label);
  });
});

describe('log file path', () => {
  it.each([
    ['/home/ana/.config', '/home/ana/.config/velkaro/app.log'],
    ['/home/ana/.config/', '/home/ana/.config/velkaro/app.log'],
    ['C:\\Users\\Ana\\AppData\\Roaming', 'C:\\Users\\Ana\\AppData\\Roaming\\velkaro\\app.log'],
    ['C:\\Users\\Ana\\AppData\\Roaming\\', 'C:\\Users\\Ana\\AppData\\Roaming\\velkaro\\app.log'],
  ])('in %s', (folder, path) => {
    expect(logFilePath(folder)).toBe(path);
  });
});
