// What the desk derives from the layout: the refit sequence, neighbour edges
// across machines, the texts it shows, the pointer trail and the rounding of
// a dropped machine's offsets.
import { describe, expect, it } from 'vitest';
import {
  displayDimensions,
  allDisplays,
  displayTooltip,
  fitKey,
  isAway,
  neighbourEdges,
  pruneTrail,
  readoutText,
  roundedMove,
  trailOpacity,
} from '../../src/desk/deskModel';
import type { TopologyMachine, TopologyMonitor } from '../../src/records';

const display = (id: string, machineId: string, x: number, y: number, extra: Partial<TopologyMonitor> = {}) => ({
  id,
  machineId,
  name: id.toUpperCase(),
  x,
  y,
  width: 100,
  height: 100,
  scale: 1,
  ...extra,
});

const machine = (id: string, monitors: TopologyMonitor[], extra: Partial<TopologyMachine> = {}): TopologyMachine => ({
  id,
  name: id,
  isLocal: false,
  status: 'connected',
  monitors,
  ...extra,
});

describe('the sequence that refits the view', () => {
  const base = [machine('a', [display('a1', 'a', 0, 0)]), machine('b', [display('b1', 'b', 500, 0)])];
  it.each([
    ['a moved display', [machine('a', [display('a1', 'a', 70, 9)]), base[1]], true],
    ['a resized display', [machine('a', [display('a1', 'a', 0, 0, { width: 4 })]), base[1]], true],
    ['a renamed machine', [{ ...base[0], name: 'other' }, base[1]], true],
    ['another display', [machine('a', [display('a1', 'a', 0, 0), display('a2', 'a', 100, 0)]), base[1]], false],
    ['another machine id', [machine('c', base[0].monitors), base[1]], false],
    ['the machines in another order', [base[1], base[0]], false],
    [
      'a display moved to the other machine',
      [machine('a', []), machine('b', [...base[1].monitors, display('a1', 'a', 0, 0)])],
      false,
    ],
  ])('%s keeps it: %s', (_, changed, same) => {
    expect(fitKey(changed) === fitKey(base)).toBe(same);
  });

  it('does not confuse ids that run into the counts', () => {
    expect(fitKey([machine('a1', [])])).not.toBe(fitKey([machine('a', [display('x', 'a', 0, 0)])]));
  });
});

describe('neighbour edges and the displays in order', () => {
  it('joins the facing edges of every machine and never pairs displays of different machines', () => {
    const machines = [
      machine('a', [display('a1', 'a', 0, 0), display('a2', 'a', 100, 0)]),
      // b's display touches a2 but belongs to another machine; c's two displays are stacked.
      machine('b', [display('b1', 'b', 200, 0)]),
      machine('c', [display('c1', 'c', 0, 500), display('c2', 'c', 0, 620)]),
    ];
    expect([...neighbourEdges(machines)].sort()).toEqual(['a1:right', 'a2:left', 'c1:bottom', 'c2:top']);
  });

  it('lists displays in drawing order, a repeated id included', () => {
    const all = allDisplays([
      machine('a', [display('x', 'a', 0, 0)]),
      machine('none', []),
      machine('b', [display('x', 'b', 900, 0), display('y', 'b', 0, 0)]),
    ]);
    expect(all.map((d) => `${d.machineId}/${d.id}`)).toEqual(['a/x', 'b/x', 'b/y']);
  });
});

describe('texts', () => {
  const names = { b: 'Laptop', c: '' };
  const machines = [
    machine('b', [display('b1', 'b', 1000, 200), display('b2', 'b', 1100, 200, { name: 'Side' })]),
    machine('c', [display('c1', 'c', -500, -500)]),
  ];
  it.each([
    ['no position', null, null],
    ['a machine that is not in the layout', { machineId: 'gone', x: 0, y: 0 }, null],
    ['the top-left corner of a display', { machineId: 'b', x: 1000, y: 200 }, '\u2068Laptop\u2069 · \u2068B1\u2069 · 0, 0'],
    ['halves rounded upward', { machineId: 'b', x: 1010.5, y: 210.5 }, '\u2068Laptop\u2069 · \u2068B1\u2069 · 11, 11'],
    ['negative halves rounded upward', { machineId: 'c', x: -489.5, y: -499.5 }, '\u2068c\u2069 · \u2068C1\u2069 · 11, 1'],
    ['the right edge belongs to the next display', { machineId: 'b', x: 1100, y: 250 }, '\u2068Laptop\u2069 · \u2068Side\u2069 · 0, 50'],
    ['outside all displays: the point itself', { machineId: 'b', x: 1200, y: -3.5 }, '\u2068Laptop\u2069 · 1200, -3'],
  ])('the readout for %s', (_, position, text) => {
    expect(readoutText(machines, names, position)).toBe(text);
  });

  it.each([
    [display('d', 'a', 0, 0, { width: 2560, height: 1440 }), '\u2068D\u2069, 2560 × 1440', '2560 × 1440'],
    [display('d', 'a', 0, 0, { width: 2560, height: 1440, scale: 1.5 }), '\u2068D\u2069, 2560 × 1440', '2560 × 1440 @1.5x'],
    [display('d', 'a', 0, 0, { scale: 0.5 }), '\u2068D\u2069, 100 × 100', '100 × 100'],
    [display('d', 'a', 0, 0, { absent: true, scale: 2 }), '\u2068D\u2069, not detected', 'Not detected'],
    [display('d', 'a', 0, 0, { name: '<b>x</b>' }), '\u2068<b>x</b>\u2069, 100 × 100', '100 × 100'],
  ])('the tooltip and label of %o', (d, tooltip, dimensions) => {
    expect(displayTooltip(d)).toBe(tooltip);
    expect(displayDimensions(d)).toBe(dimensions);
  });

  it.each([
    [{ isLocal: false, status: 'disconnected' }, true],
    [{ isLocal: false, status: 'connected' }, false],
    [{ isLocal: true, status: 'disconnected' }, false],
  ])('a machine %o is away: %s', (extra, away) => {
    expect(isAway(machine('m', [], extra))).toBe(away);
  });
});

describe('the pointer trail', () => {
  it('drops points 700 ms old or older and keeps the rest in order', () => {
    const trail = [
      { x: 1, y: 1, at: 1000 },
      { x: 2, y: 2, at: 1300 },
      { x: 3, y: 3, at: 1300.5 },
      { x: 4, y: 4, at: 1900 },
    ];
    expect(pruneTrail(trail, 1999.9).map((p) => p.x)).toEqual([2, 3, 4]);
    expect(pruneTrail(trail, 2000).map((p) => p.x)).toEqual([3, 4]);
    expect(pruneTrail(trail, 2000.5).map((p) => p.x)).toEqual([4]);
    expect(pruneTrail(trail, 9999)).toEqual([]);
  });

  it.each([
    [0, 0.85],
    [350, 0.425],
    [700, 0],
    [5000, 0],
  ])('a line whose later point is %s ms old has opacity %s', (age, opacity) => {
    expect(trailOpacity(1000, 1000 + age)).toBeCloseTo(opacity, 12);
  });
});

describe('a dropped machine', () => {
  it.each([
    [10.5, -2.5, { dx: 11, dy: -2 }],
    [-10.5, 2.5, { dx: -10, dy: 3 }],
    [0.49, -0.5, null],
    [-0.4, 0.2, null],
    [0, 0.5, { dx: 0, dy: 1 }],
    [-0.4, 0.6, { dx: 0, dy: 1 }],
    [-400.00000000000006, 0, { dx: -400, dy: 0 }],
  ])('at (%s, %s) sends %o', (dx, dy, move) => {
    const rounded = roundedMove(dx, dy);
    expect(rounded).toEqual(move);
    // Never a negative zero: it would read as a move.
    if (rounded) expect(Object.is(rounded.dx, -0) || Object.is(rounded.dy, -0)).toBe(false);
  });
});
