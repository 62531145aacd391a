import { describe, expect, it } from 'vitest';
import { normalizeTopology } from '../../src/topology';

const monitor = (extra: Record<string, unknown> = {}) => ({
  id: 'm1',
  machineId: 'a',
  name: 'DP-1',
  x: 10,
  y: 20,
  width: 2560,
  height: 1440,
  scale: 1.25,
  ...extra,
});

const machine = (extra: Record<string, unknown> = {}) => ({
  id: 'a',
  name: 'alpha',
  isLocal: true,
  status: 'connected',
  monitors: [monitor()],
  ...extra,
});

describe('normalizeTopology', () => {
  it.each([
    ['null', null],
    ['a text', 'machines'],
    ['a list', [machine()]],
    ['machines as an object', { machines: { a: machine() } }],
    ['machines of the wrong kinds', { machines: [null, 7, 'a', { id: 7 }, { name: 'no id' }] }],
  ])('keeps no machine from %s', (_, answer) => {
    expect(normalizeTopology(answer)).toEqual({ machines: [], connections: [] });
  });

  it.each([
    ['width 0', { width: 0 }, { width: 1920 }],
    ['width -5', { width: -5 }, { width: 1920 }],
    ['height 1e309 (infinite once parsed)', { height: JSON.parse('1e309') }, { height: 1080 }],
    ['height as text', { height: '900' }, { height: 1080 }],
    ['x as text', { x: '12' }, { x: 0 }],
    ['y NaN', { y: Number.NaN }, { y: 0 }],
    ['scale 0', { scale: 0 }, { scale: 1 }],
    ['no name', { name: '' }, { name: 'm1' }],
    ['no machine id', { machineId: undefined }, { machineId: 'a' }],
  ])('repairs a display with %s', (_, broken, repaired) => {
    const { machines } = normalizeTopology({ machines: [machine({ monitors: [monitor(broken)] })] });
    expect(machines[0].monitors[0]).toMatchObject(repaired);
  });

  it.each([
    ['an empty name', { name: '' }, { name: 'a' }],
    ['a status of null', { status: null }, { status: 'connected' }],
    ['no status', { status: undefined }, { status: 'connected' }],
    ['isLocal as text', { isLocal: 'true' }, { isLocal: false }],
    ['monitors as an object', { monitors: { m1: monitor() } }, { monitors: [] }],
  ])('repairs a machine with %s', (_, broken, repaired) => {
    const { machines } = normalizeTopology({ machines: [machine(broken)] });
    expect(machines[0]).toMatchObject(repaired);
  });

  it('keeps what it does not read and a long name with right-to-left marks as it is', () => {
    const name = '\u202eevil\u200f'.repeat(1700);
    const { machines } = normalizeTopology({
      machines: [machine({ name, inputEnabled: null, monitors: [monitor({ isPrimary: true, absent: true })] })],
    });
    expect(machines[0].name).toBe(name);
    expect(machines[0].inputEnabled).toBeNull();
    expect(machines[0].monitors[0]).toMatchObject({ isPrimary: true, absent: true });
  });

  it('drops displays without a text id and links that name a missing display', () => {
    const answer = {
      machines: [machine({ monitors: [monitor(), monitor({ id: 5 }), null, monitor({ id: 'm2' })] })],
      connections: [
        { fromMonitor: 'm1', fromEdge: 'right', toMonitor: 'm2', toEdge: 'left' },
        { fromMonitor: 'm1', fromEdge: 'top', toMonitor: 'gone', toEdge: 'bottom' },
        { fromMonitor: 'm1', fromEdge: 'sideways', toMonitor: 'm2', toEdge: 'left' },
        'm1-m2',
        null,
      ],
    };
    const { machines, connections } = normalizeTopology(answer);
    expect(machines[0].monitors.map((d) => d.id)).toEqual(['m1', 'm2']);
    expect(connections).toEqual([{ fromMonitor: 'm1', fromEdge: 'right', toMonitor: 'm2', toEdge: 'left' }]);
  });

  it('keeps no link when connections is not a list', () => {
    const { connections } = normalizeTopology({ machines: [machine()], connections: { a: 1 } });
    expect(connections).toEqual([]);
  });
});
