import { describe, expect, it } from 'vitest';
import { commitName, displaySize, linkLines } from '../../src/rail/machineDetails';
import { normalizeTopology } from '../../src/topology';

describe('committing the name field', () => {
  const machine = { id: 'lap', name: 'lap' };
  it.each([
    ['a cleared field removes the custom name', '   ', { lap: 'Laptop' }, '', 'lap'],
    ['the own name removes it instead of storing a copy', ' lap ', { lap: 'Laptop' }, '', ' lap '],
    ['no change sends nothing', 'Laptop', { lap: 'Laptop' }, null, 'Laptop'],
    ['the own name without a custom one sends nothing', 'lap', {}, null, 'lap'],
    ['a new name is trimmed', '  Work laptop ', { lap: 'Laptop' }, 'Work laptop', '  Work laptop '],
    ['an inherited key is no custom name', 'lap', { toString: 'x' } as unknown as Record<string, string>, null, 'lap'],
  ])('%s', (_, text, names, rename, shown) => {
    expect(commitName(text, machine, names)).toEqual({ rename, shown });
  });
});

describe('displays and links', () => {
  const { machines, connections } = normalizeTopology({
    machines: [
      {
        id: 'pc',
        name: 'pc',
        isLocal: true,
        monitors: [
          { id: 'pc-1', name: 'DP-1', x: 0, y: 0, width: 2560, height: 1440, scale: 1 },
          { id: 'pc-2', name: 'DP-2', x: 2560, y: 0, width: 1920, height: 1080, scale: 1.5 },
        ],
      },
      {
        id: 'lap',
        name: 'lap',
        monitors: [{ id: 'lap-1', name: 'eDP-1', x: -1920, y: 0, width: 1920, height: 1200, scale: 2 }],
      },
    ],
    connections: [
      { fromMonitor: 'lap-1', fromEdge: 'right', toMonitor: 'pc-1', toEdge: 'left' },
      { fromMonitor: 'pc-1', fromEdge: 'right', toMonitor: 'pc-2', toEdge: 'left' },
    ],
  });

  it('shows a size, a scale above 1 and an absent display', () => {
    const [dp1, dp2] = machines[0].monitors;
    expect(displaySize(dp1)).toBe('2560 × 1440');
    expect(displaySize(dp2)).toBe('1920 × 1080 @1.5x');
    expect(displaySize({ ...dp1, absent: true })).toBe('Not detected');
  });

  it('tells each link from the machine own side, one within the machine from its from end', () => {
    const names = { lap: 'Laptop' };
    expect(linkLines(machines[0], machines, connections, names).map((l) => [l.key, l.text])).toEqual([
      ['lap-1:right', '\u2068DP-1\u2069 left edge to \u2068Laptop\u2069, \u2068eDP-1\u2069'],
      ['pc-1:right', '\u2068DP-1\u2069 right edge to \u2068pc\u2069, \u2068DP-2\u2069'],
    ]);
    expect(linkLines(machines[1], machines, connections, names).map((l) => l.text)).toEqual([
      '\u2068eDP-1\u2069 right edge to \u2068pc\u2069, \u2068DP-1\u2069',
    ]);
  });
});
