// The desk's geometry at its tie rules and degenerate inputs: strict
// overlaps, the edge order, the inside bonus, inclusive reach and snap
// threshold, and defined results for empty and zero-sized input.
import { describe, expect, it } from 'vitest';
import {
  boundsOf,
  deskMargins,
  edgeSegment,
  fitView,
  linkGeometry,
  nearestEdge,
  offsetSegment,
  pickEdge,
  placeGroupLabel,
  rectsOverlap,
  separateLabels,
  scaleBarLength,
  selectionCorners,
  snapMove,
  toScreenRect,
  touchingEdges,
  zoomView,
  type GroupLabel,
  type PlacedDisplay,
  type Rect,
} from '../../src/desk/geometry';

const rect = (x: number, y: number, width: number, height: number): Rect => ({ x, y, width, height });

describe('bounds, fit and zoom', () => {
  it.each([
    ['no rectangles', [], null],
    ['one rectangle', [rect(5, 6, 7, 8)], rect(5, 6, 7, 8)],
    ['rectangles apart, negative ones too', [rect(-10, 20, 5, 5), rect(100, -3, 10, 2)], rect(-10, -3, 120, 28)],
    ['a point-sized display', [rect(3, 4, 0, 0)], rect(3, 4, 0, 0)],
    ['far apart at the ends of the range', [rect(-2e9, -2e9, 1, 1), rect(2e9, 2e9, 1, 1)], rect(-2e9, -2e9, 4e9 + 1, 4e9 + 1)],
  ])('boundsOf %s', (_, rects, expected) => {
    expect(boundsOf(rects)).toEqual(expected);
  });

  it.each([
    // bounds, canvas, expected view
    ['a wide layout is held by its width', rect(0, 0, 7920, 1080), [936, 800], { scale: 0.1, offsetX: 72, offsetY: 350 }],
    ['a small layout stops at the cap', rect(0, 0, 1000, 1000), [936, 800], { scale: 0.14, offsetX: 398, offsetY: 334 }],
    ['a layout off the origin is centred', rect(-1000, 500, 1000, 1000), [936, 800], { scale: 0.14, offsetX: 538, offsetY: 264 }],
    ['a zero-width display counts as 1 pixel wide', rect(10, 0, 0, 1000), [936, 800], { scale: 0.14, offsetX: 466.6, offsetY: 334 }],
    ['a zero-sized display with the scale of its cap', rect(0, 0, 0, 0), [936, 800], { scale: 0.14, offsetX: 468, offsetY: 404 }],
    ['a canvas smaller than its margins fits 40 × 40 at the margins', rect(0, 0, 400, 400), [50, 50], { scale: 0.1, offsetX: 72, offsetY: 104 }],
    ['a huge layout goes below the zoom range', rect(0, 0, 4e9, 1), [936, 800], { scale: 792 / 4e9, offsetX: 72, offsetY: 404 }],
  ])('fitView: %s', (_, bounds, [w, h], expected) => {
    const view = fitView(bounds, w, h, deskMargins);
    expect(view.scale).toBeCloseTo(expected.scale, 12);
    expect(view.offsetX).toBeCloseTo(expected.offsetX, 6);
    expect(view.offsetY).toBeCloseTo(expected.offsetY, 6);
  });

  it('fitView takes another cap', () => {
    expect(fitView(rect(0, 0, 100, 100), 1000, 1000, deskMargins, 2).scale).toBe(2);
  });

  it.each([
    ['zooms in about the point', { scale: 0.1, offsetX: 50, offsetY: 20 }, 2, 0.2],
    ['zooms out about the point', { scale: 0.1, offsetX: 50, offsetY: 20 }, 0.5, 0.05],
    ['stops at 1', { scale: 0.9, offsetX: 50, offsetY: 20 }, 1.25, 1],
    ['stays at 1 when already there', { scale: 1, offsetX: 50, offsetY: 20 }, 1.12, 1],
    ['stops at 0.01', { scale: 0.011, offsetX: 50, offsetY: 20 }, 0.5, 0.01],
    ['jumps from a fit below the range up to 0.01', { scale: 0.001, offsetX: 50, offsetY: 20 }, 1 / 1.12, 0.01],
  ])('zoomView %s and keeps the point under the pointer', (_, view, factor, scale) => {
    const [px, py] = [400, 300];
    const before = { x: (px - view.offsetX) / view.scale, y: (py - view.offsetY) / view.scale };
    const zoomed = zoomView(view, factor, px, py);
    expect(zoomed.scale).toBeCloseTo(scale, 12);
    expect((px - zoomed.offsetX) / zoomed.scale).toBeCloseTo(before.x, 9);
    expect((py - zoomed.offsetY) / zoomed.scale).toBeCloseTo(before.y, 9);
  });

  it('zoomView at the top of the range leaves the view as it was', () => {
    expect(zoomView({ scale: 1, offsetX: 12.5, offsetY: -7 }, 1.25, 300, 200)).toEqual({
      scale: 1,
      offsetX: 12.5,
      offsetY: -7,
    });
  });

  it('toScreenRect maps through the view', () => {
    expect(toScreenRect({ scale: 0.5, offsetX: 10, offsetY: -4 }, rect(100, 20, 40, 8))).toEqual(rect(60, 6, 20, 4));
  });
});

describe('rectangles and edges', () => {
  it.each([
    ['overlapping', rect(0, 0, 10, 10), rect(5, 5, 10, 10), true],
    ['sharing only a vertical edge', rect(0, 0, 10, 10), rect(10, 0, 10, 10), false],
    ['sharing only a horizontal edge', rect(0, 0, 10, 10), rect(0, 10, 10, 10), false],
    ['meeting at a corner', rect(0, 0, 10, 10), rect(10, 10, 10, 10), false],
    ['one inside the other', rect(0, 0, 10, 10), rect(2, 2, 1, 1), true],
    ['a zero-sized one strictly inside', rect(0, 0, 10, 10), rect(5, 5, 0, 0), true],
    ['a zero-sized one on the edge', rect(0, 0, 10, 10), rect(10, 5, 0, 0), false],
  ])('rectsOverlap: %s', (_, a, b, expected) => {
    expect(rectsOverlap(a, b)).toBe(expected);
    expect(rectsOverlap(b, a)).toBe(expected);
  });

  const square = rect(100, 100, 50, 50);
  it.each([
    ['exactly 2 pixels outside the left edge', 98, 120, { edge: 'left', distance: 2 }],
    ['2.01 pixels outside the left edge', 97.99, 120, null],
    ['2.01 pixels below', 120, 152.01, null],
    ['exactly 2 pixels outside a corner', 152, 152, { edge: 'right', distance: 2 }],
    ['the centre of a square', 125, 125, { edge: 'left', distance: 25 }],
    ['equally near right and bottom', 146, 146, { edge: 'right', distance: 4 }],
    ['on the top edge', 120, 100, { edge: 'top', distance: 0 }],
    ['just inside the bottom', 130, 149, { edge: 'bottom', distance: 1 }],
  ])('nearestEdge: %s', (_, px, py, expected) => {
    expect(nearestEdge(square, px, py)).toEqual(expected);
  });

  it('nearestEdge of a zero-sized rectangle is its left edge', () => {
    expect(nearestEdge(rect(10, 10, 0, 0), 10, 10)).toEqual({ edge: 'left', distance: 0 });
  });

  it.each([
    ['left', { x1: 10, y1: 20, x2: 10, y2: 60 }, { x1: 7, y1: 20, x2: 7, y2: 60 }],
    ['right', { x1: 40, y1: 20, x2: 40, y2: 60 }, { x1: 43, y1: 20, x2: 43, y2: 60 }],
    ['top', { x1: 10, y1: 20, x2: 40, y2: 20 }, { x1: 10, y1: 17, x2: 40, y2: 17 }],
    ['bottom', { x1: 10, y1: 60, x2: 40, y2: 60 }, { x1: 10, y1: 63, x2: 40, y2: 63 }],
  ] as const)('edgeSegment and offsetSegment for %s', (edge, segment, moved) => {
    const s = edgeSegment(rect(10, 20, 30, 40), edge);
    expect(s).toEqual(segment);
    expect(offsetSegment(s, edge, 3)).toEqual(moved);
  });
});

describe('pickEdge', () => {
  // Two machines side by side: a's display 0..100, b's display 100..200.
  const side: PlacedDisplay[] = [
    { id: 'a1', machineId: 'a', rect: rect(0, 0, 100, 100) },
    { id: 'b1', machineId: 'b', rect: rect(100, 0, 100, 100) },
  ];
  const none = new Set<string>();

  it.each([
    ['1 pixel inside the left display grabs its right edge', 99, 50, 12, null, none, { monitorId: 'a1', edge: 'right' }],
    ['1 pixel inside the right display grabs its left edge', 101, 50, 12, null, none, { monitorId: 'b1', edge: 'left' }],
    ['on the shared border the earlier display stays', 100, 50, 12, null, none, { monitorId: 'a1', edge: 'right' }],
    ['with the left machine excluded the neighbour is found', 99, 50, 12, 'a', none, { monitorId: 'b1', edge: 'left' }],
    ['an edge exactly at the reach counts', 88, 50, 12, null, none, { monitorId: 'a1', edge: 'right' }],
    ['an edge beyond the reach does not', 87.9, 50, 12, null, none, null],
    ['a neighbour edge is never offered', 99, 50, 12, null, new Set(['a1:right']), { monitorId: 'b1', edge: 'left' }],
    ['up to 2 pixels outside a display', 50, -2, 12, null, none, { monitorId: 'a1', edge: 'top' }],
    ['nothing on the empty desk', 50, 130, 12, null, none, null],
  ])('%s', (_, px, py, reach, excluded, neighbours, expected) => {
    expect(pickEdge(side, px, py, reach, excluded, neighbours)).toEqual(expected);
  });

  it.each([
    // b overlaps a by 0.3 or 0.6 pixels; the pointer is 0.1 outside a's right edge, inside b.
    ['0.3 overlap: b holds the pointer and wins by the bonus', 99.7, { monitorId: 'b1', edge: 'left' }],
    ['0.6 overlap: the bonus does not make up the distance', 99.4, { monitorId: 'a1', edge: 'right' }],
  ])('prefers the display that holds the pointer by half a pixel: %s', (_, bLeft, expected) => {
    const displays: PlacedDisplay[] = [
      { id: 'a1', machineId: 'a', rect: rect(0, 0, 100, 100) },
      { id: 'b1', machineId: 'b', rect: rect(bLeft, 0, 100, 100) },
    ];
    expect(pickEdge(displays, 100.1, 50, 12, null, new Set())).toEqual(expected);
  });

  it('finds nothing among no displays', () => {
    expect(pickEdge([], 0, 0, 18, null, new Set())).toBeNull();
  });
});

describe('touchingEdges', () => {
  const d = (id: string, x: number, y: number, width = 100, height = 100) => ({ id, x, y, width, height });
  it.each([
    ['side by side', [d('a', 0, 0), d('b', 100, 0)], ['a:right', 'b:left']],
    ['49 pixels apart', [d('a', 0, 0), d('b', 149, 0)], ['a:right', 'b:left']],
    ['50 pixels apart', [d('a', 0, 0), d('b', 150, 0)], []],
    ['stacked', [d('a', 0, 0), d('b', 30, 120)], ['a:bottom', 'b:top']],
    ['overlapping across a facing edge', [d('a', 0, 0), d('b', 80, 10)], ['a:right', 'b:left']],
    ['meeting only at a corner', [d('a', 0, 0), d('b', 100, 100)], []],
    ['one display', [d('a', 0, 0)], []],
    ['no displays', [], []],
  ])('%s', (_, displays, expected) => {
    expect([...touchingEdges(displays)].sort()).toEqual([...expected].sort());
  });

  it('takes another tolerance', () => {
    expect([...touchingEdges([d('a', 0, 0), d('b', 150, 0)], 51)].sort()).toEqual(['a:right', 'b:left']);
  });
});

describe('snapMove', () => {
  // The dragged machine: one 100 × 100 display at (1000, 1000).
  const dragged = [rect(1000, 1000, 100, 100)];
  it.each([
    ['no other displays: never snaps', [], 3, 4, 10, { dx: 3, dy: 4 }],
    ['no dragged displays: unchanged', null, 3, 4, 10, { dx: 3, dy: 4 }],
    ['right edge onto a left edge, tops level', [rect(1105, 1002, 50, 50)], 0, 0, 10, { dx: 5, dy: 2 }],
    ['left edge onto a right edge', [rect(800, 500, 194, 50)], 2, 0, 10, { dx: -6, dy: 0 }],
    ['a correction of exactly the threshold snaps', [rect(1110, 500, 50, 50)], 0, 0, 10, { dx: 10, dy: 0 }],
    ['a correction just past the threshold does not', [rect(1110.5, 500, 50, 50)], 0, 0, 10, { dx: 0, dy: 0 }],
    ['bottoms level', [rect(0, 900, 50, 203)], 0, 0, 10, { dx: 0, dy: 3 }],
    ['centres level', [rect(0, 1020, 50, 66)], 0, 0, 10, { dx: 0, dy: 3 }],
    ['the smaller of two corrections', [rect(1108, 0, 5, 5), rect(1104, 0, 5, 5)], 0, 0, 10, { dx: 4, dy: 0 }],
    ['equal and opposite: the first display wins', [rect(1104, 0, 5, 5), rect(991, 0, 5, 5)], 0, 0, 10, { dx: 4, dy: 0 }],
    ['equal and opposite, other order', [rect(991, 0, 5, 5), rect(1104, 0, 5, 5)], 0, 0, 10, { dx: -4, dy: 0 }],
    ['x snaps only side by side, not lefts level', [rect(1004, 0, 500, 5)], 0, 0, 10, { dx: 0, dy: 0 }],
    ['the raw offset counts', [rect(1300, 1000, 100, 100)], 195, 7, 10, { dx: 200, dy: 0 }],
  ])('%s', (_, others, dx, dy, threshold, expected) => {
    expect(snapMove(others === null ? [] : dragged, others ?? [rect(0, 0, 1, 1)], dx, dy, threshold)).toEqual(
      expected,
    );
  });

  it('uses the bounds of a machine with several displays', () => {
    const two = [rect(0, 0, 100, 100), rect(100, 50, 100, 100)];
    // bounds 0..200 × 0..150: its right edge 5 short of the other's left, its bottom 2 above the other's bottom.
    expect(snapMove(two, [rect(205, 100, 100, 52)], 0, 0, 10)).toEqual({ dx: 5, dy: 2 });
  });
});

describe('labels, links, corners and the scale bar', () => {
  const machine = rect(100, 200, 200, 100);
  it.each([
    ['above when nothing is there', [], false, 156],
    ['above when a machine just touches the plate', [rect(100, 190, 200, 100)], false, 156],
    ['below when a machine lies under the plate', [rect(150, 150, 10, 10)], false, 308],
    ['further below when selected', [rect(150, 150, 10, 10)], true, 344],
    ['above when the other machine is beside the plate', [rect(400, 150, 10, 10)], false, 156],
  ])('placeGroupLabel %s', (_, others, selected, top) => {
    expect(placeGroupLabel(machine, 'desk', '', others, selected)).toBe(top);
  });

  it('placeGroupLabel widens the plate for a long name or note', () => {
    // A machine 190 px right of the label's centre: the narrowest plate misses it, a long name or note reaches it.
    const other = [rect(390, 160, 10, 10)];
    expect(placeGroupLabel(machine, 'pc', '', other, false)).toBe(156);
    expect(placeGroupLabel(machine, 'x'.repeat(49), '', other, false)).toBe(156);
    expect(placeGroupLabel(machine, 'x'.repeat(50), '', other, false)).toBe(308);
    expect(placeGroupLabel(machine, 'pc', 'n'.repeat(60), other, false)).toBe(308);
    expect(placeGroupLabel(machine, 'x'.repeat(10000), '', [], false)).toBe(156);
  });

  // Machines 100 px wide and 60 high; a label centred on each, 122 px wide unless told.
  const label = (x: number, y: number, top: 'above' | 'below', width = 122): GroupLabel => ({
    bounds: rect(x, y, 100, 60),
    top: top === 'above' ? y - 44 : y + 68,
    width,
    selected: false,
  });
  it.each([
    [
      'labels apart keep their places',
      [label(0, 100, 'above'), label(300, 100, 'above')],
      [
        { top: 56, width: 122 },
        { top: 56, width: 122 },
      ],
    ],
    [
      'a label below that meets the next one above moves that one below',
      [label(0, 100, 'below'), label(60, 200, 'above')],
      [
        { top: 168, width: 122 },
        { top: 268, width: 122 },
      ],
    ],
    [
      'a label whose two places are taken is cut to fit between its neighbours',
      [label(0, 100, 'above'), label(300, 100, 'above'), label(150, 194, 'above', 200), label(150, 100, 'above', 200)],
      [
        { top: 56, width: 122 },
        { top: 56, width: 122 },
        { top: 150, width: 200 },
        { top: 56, width: 178 },
      ],
    ],
    [
      'a label that fits nowhere near goes further out, one label height at a time',
      [label(0, 100, 'above', 300), label(0, 100, 'below', 300), label(0, 100, 'above', 300)],
      [
        { top: 56, width: 300 },
        { top: 168, width: 300 },
        { top: 204, width: 300 },
      ],
    ],
  ])('separateLabels: %s', (_, labels, places) => {
    expect(separateLabels(labels)).toEqual(places);
  });

  it('linkGeometry joins the middles of both ends 3 pixels out, with arrows away from each other', () => {
    const link = linkGeometry(rect(0, 0, 100, 60), 'right', rect(200, 100, 80, 40), 'left');
    expect(link.from).toEqual({ x1: 103, y1: 0, x2: 103, y2: 60 });
    expect(link.to).toEqual({ x1: 197, y1: 100, x2: 197, y2: 140 });
    expect(link.start).toEqual({ x: 103, y: 30 });
    expect(link.end).toEqual({ x: 197, y: 120 });
    expect(link.long).toBe(true);
    const [atStart, atEnd] = link.arrows;
    expect(atStart[1]).toEqual(link.start);
    expect(atEnd[1]).toEqual(link.end);
    for (const [arrow, away] of [
      [atStart, link.end],
      [atEnd, link.start],
    ] as const) {
      for (const arm of [arrow[0], arrow[2]]) {
        expect(Math.hypot(arm.x - arrow[1].x, arm.y - arrow[1].y)).toBeCloseTo(4, 9);
        // The arms reach back toward the other end, so the tip points away from it.
        const toArm = { x: arm.x - arrow[1].x, y: arm.y - arrow[1].y };
        const toOther = { x: away.x - arrow[1].x, y: away.y - arrow[1].y };
        expect(toArm.x * toOther.x + toArm.y * toOther.y).toBeGreaterThan(0);
      }
    }
  });

  it.each([
    ['60 pixels apart is short', rect(0, 0, 10, 10), rect(76, 0, 10, 10), false],
    ['just over 60 is long', rect(0, 0, 10, 10), rect(76.01, 0, 10, 10), true],
    ['two ends on one spot is short', rect(0, 0, 10, 10), rect(16, 0, 10, 10), false],
  ])('linkGeometry: %s', (_, a, b, long) => {
    expect(linkGeometry(a, 'right', b, 'left').long).toBe(long);
  });

  it('linkGeometry of a link from an edge to itself has defined arrows', () => {
    const link = linkGeometry(rect(0, 0, 10, 10), 'top', rect(0, 0, 10, 10), 'top');
    expect(link.arrows.flat().every((p) => Number.isFinite(p.x) && Number.isFinite(p.y))).toBe(true);
  });

  it('selectionCorners puts two 9-pixel strokes at each corner of the bounds grown by 7', () => {
    expect(selectionCorners(rect(10, 20, 100, 50))).toEqual([
      [
        { x: 3, y: 22 },
        { x: 3, y: 13 },
        { x: 12, y: 13 },
      ],
      [
        { x: 108, y: 13 },
        { x: 117, y: 13 },
        { x: 117, y: 22 },
      ],
      [
        { x: 117, y: 68 },
        { x: 117, y: 77 },
        { x: 108, y: 77 },
      ],
      [
        { x: 12, y: 77 },
        { x: 3, y: 77 },
        { x: 3, y: 68 },
      ],
    ]);
  });

  it.each([
    [0.14, 500],
    [0.05, 1000],
    [0.01, 5000],
    [1, 100],
    [0.001, 10000],
    [0.48, 100],
    [0.24, 200],
    [0.0047, 10000],
    [0, 10000],
  ])('scaleBarLength at %s is %s', (scale, length) => {
    expect(scaleBarLength(scale)).toBe(length);
  });
});
