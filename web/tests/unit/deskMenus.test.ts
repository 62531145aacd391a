import { describe, expect, it, vi } from 'vitest';
import { linkMenuEntries, machineMenuEntries, type MachineMenuContext } from '../../src/deskMenus';
import type { MenuEntry } from '../../src/menus';
import type { TopologyMachine } from '../../src/records';
import type { Mode } from '../../src/status';

const machine = (id: string, extra: Partial<TopologyMachine> = {}, absent = false): TopologyMachine => ({
  id,
  name: id,
  isLocal: false,
  status: 'connected',
  monitors: [{ id: `${id}-1`, machineId: id, name: 'DP-1', x: 0, y: 0, width: 1920, height: 1080, scale: 1, absent }],
  ...extra,
});

function context(mode: Mode, peers: string[] = []): MachineMenuContext {
  return {
    editable: mode !== 'client',
    mode,
    peers: peers.map((id) => ({ id, address: '', code: '', encryption: '', paired: true })),
    onDetails: vi.fn(),
    onRemoveDisplay: vi.fn(),
    onDetectDisplays: vi.fn(),
    onDisconnect: vi.fn(),
    onForget: vi.fn(),
  };
}

const labels = (entries: MenuEntry[]) => entries.map((e) => (e === 'separator' ? '-' : e.text));

describe('machine menu', () => {
  it.each([
    ['the local machine', machine('pc', { isLocal: true }), 'server', [], ['Details', '-', 'Detect displays']],
    [
      'the local machine with an absent display',
      machine('pc', { isLocal: true }, true),
      'idle',
      [],
      ['Details', '-', 'Remove display', '-', 'Detect displays'],
    ],
    ['a connected client of this server', machine('lap'), 'server', ['lap'], ['Details', '-', 'Disconnect']],
    [
      'an away client of this server, still a peer',
      machine('lap', { status: 'disconnected' }),
      'server',
      ['lap'],
      ['Details', '-', 'Disconnect'],
    ],
    [
      'an away machine with an absent display',
      machine('old', { status: 'disconnected' }, true),
      'server',
      [],
      ['Details', '-', 'Remove display', '-', 'Forget'],
    ],
    ['a connected machine that is no peer', machine('lap'), 'idle', [], ['Details']],
    ['an away machine in the client role', machine('old', { status: 'disconnected' }, true), 'client', [], ['Details']],
    [
      'the local machine in the client role',
      machine('pc', { isLocal: true }, true),
      'client',
      [],
      ['Details', '-', 'Detect displays'],
    ],
  ] as Array<[string, TopologyMachine, Mode, string[], string[]]>)('for %s', (_, m, mode, peers, expected) => {
    expect(labels(machineMenuEntries(m, m.monitors[0].id, context(mode, peers)))).toEqual(expected);
  });

  it('shows nothing for a machine that is not in the layout', () => {
    expect(machineMenuEntries(undefined, null, context('server'))).toEqual([]);
  });

  it('runs each entry on its own machine and display', () => {
    const ctx = context('server');
    const entries = machineMenuEntries(machine('old', { status: 'disconnected' }, true), 'old-1', ctx);
    for (const entry of entries) if (entry !== 'separator') entry.action();
    expect(ctx.onDetails).toHaveBeenCalledWith('old');
    expect(ctx.onRemoveDisplay).toHaveBeenCalledWith('old-1');
    expect(ctx.onForget).toHaveBeenCalledWith('old');
    expect(ctx.onDisconnect).not.toHaveBeenCalled();
  });
});

describe('link menu', () => {
  it.each([
    [true, ['Remove link']],
    [false, []],
  ])('editable %s gives %j', (editable, expected) => {
    expect(labels(linkMenuEntries(editable, () => {}))).toEqual(expected);
  });
});
