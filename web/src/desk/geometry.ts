// The desk's geometry: topology pixels and canvas pixels, the view between
// them, fitting and zooming, edges and their picking, the edges that face a
// display of the same machine, snapping a dragged machine, machine labels,
// the shape of a drawn link and the scale bar. Every function is pure, works
// in doubles and rounds nothing.
import type { Edge } from '../records';

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A topology point (tx, ty) lies at canvas point (tx × scale + offsetX, ty × scale + offsetY). */
export interface DeskView {
  scale: number;
  offsetX: number;
  offsetY: number;
}

export interface Margins {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export interface Segment {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface EdgeHit {
  edge: Edge;
  distance: number;
}

export interface EdgeRef {
  monitorId: string;
  edge: Edge;
}

/** A display as the edge search sees it: its id, its machine and where it is drawn. */
export interface PlacedDisplay {
  id: string;
  machineId: string;
  rect: Rect;
}

export const edgeNames: readonly Edge[] = ['left', 'right', 'top', 'bottom'];

export const deskMargins: Margins = { top: 104, right: 72, bottom: 96, left: 72 };

export const defaultScaleCap = 0.14;
export const minZoom = 0.01;
export const maxZoom = 1;

/** The text that names one edge of one display in sets of edges. */
export function edgeKey(monitorId: string, edge: Edge): string {
  return `${monitorId}:${edge}`;
}

/** The smallest rectangle that holds them all, or null for none. */
export function boundsOf(rects: readonly Rect[]): Rect | null {
  if (rects.length === 0) return null;
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const r of rects) {
    left = Math.min(left, r.x);
    top = Math.min(top, r.y);
    right = Math.max(right, r.x + r.width);
    bottom = Math.max(bottom, r.y + r.height);
  }
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/** The view that centres the bounds inside the margins, at most at the cap. */
export function fitView(
  bounds: Rect,
  width: number,
  height: number,
  margins: Margins,
  cap: number = defaultScaleCap,
): DeskView {
  const availableWidth = Math.max(width - margins.left - margins.right, 40);
  const availableHeight = Math.max(height - margins.top - margins.bottom, 40);
  const scale = Math.min(availableWidth / Math.max(bounds.width, 1), availableHeight / Math.max(bounds.height, 1), cap);
  return {
    scale,
    offsetX: margins.left + (availableWidth - bounds.width * scale) / 2 - bounds.x * scale,
    offsetY: margins.top + (availableHeight - bounds.height * scale) / 2 - bounds.y * scale,
  };
}

/** Zooms by the factor about a canvas point, which keeps the topology point under it. */
export function zoomView(view: DeskView, factor: number, px: number, py: number): DeskView {
  const scale = Math.min(Math.max(view.scale * factor, minZoom), maxZoom);
  const r = scale / view.scale;
  return { scale, offsetX: px - (px - view.offsetX) * r, offsetY: py - (py - view.offsetY) * r };
}

export function toScreenRect(view: DeskView, r: Rect): Rect {
  return {
    x: r.x * view.scale + view.offsetX,
    y: r.y * view.scale + view.offsetY,
    width: r.width * view.scale,
    height: r.height * view.scale,
  };
}

/** Whether two rectangles share area; rectangles that only touch do not. */
export function rectsOverlap(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

/** The edge nearest to a point within 2 pixels of the rectangle; ties go left, right, top, bottom. */
export function nearestEdge(r: Rect, px: number, py: number): EdgeHit | null {
  if (px < r.x - 2 || px > r.x + r.width + 2 || py < r.y - 2 || py > r.y + r.height + 2) return null;
  const distances: Array<[Edge, number]> = [
    ['left', Math.abs(px - r.x)],
    ['right', Math.abs(r.x + r.width - px)],
    ['top', Math.abs(py - r.y)],
    ['bottom', Math.abs(r.y + r.height - py)],
  ];
  let best = distances[0];
  for (const candidate of distances) if (candidate[1] < best[1]) best = candidate;
  return { edge: best[0], distance: best[1] };
}

export function edgeSegment(r: Rect, edge: Edge): Segment {
  switch (edge) {
    case 'left':
      return { x1: r.x, y1: r.y, x2: r.x, y2: r.y + r.height };
    case 'right':
      return { x1: r.x + r.width, y1: r.y, x2: r.x + r.width, y2: r.y + r.height };
    case 'top':
      return { x1: r.x, y1: r.y, x2: r.x + r.width, y2: r.y };
    case 'bottom':
      return { x1: r.x, y1: r.y + r.height, x2: r.x + r.width, y2: r.y + r.height };
  }
}

/** Moves an edge's segment outward from its rectangle by d. */
export function offsetSegment(s: Segment, edge: Edge, d: number): Segment {
  switch (edge) {
    case 'left':
      return { ...s, x1: s.x1 - d, x2: s.x2 - d };
    case 'right':
      return { ...s, x1: s.x1 + d, x2: s.x2 + d };
    case 'top':
      return { ...s, y1: s.y1 - d, y2: s.y2 - d };
    case 'bottom':
      return { ...s, y1: s.y1 + d, y2: s.y2 + d };
  }
}

export function midpoint(s: Segment): Point {
  return { x: (s.x1 + s.x2) / 2, y: (s.y1 + s.y2) / 2 };
}

/**
 * The display edge that a pointer grabs or aims at: the nearest edge within
 * reach (inclusive) of a display not of the excluded machine and not among
 * the neighbour edges, a display that holds the pointer counting 0.5 nearer;
 * on a tie the earlier display stays.
 */
export function pickEdge(
  displays: readonly PlacedDisplay[],
  px: number,
  py: number,
  reach: number,
  excludedMachine: string | null,
  neighbours: ReadonlySet<string>,
): EdgeRef | null {
  let best: EdgeRef | null = null;
  let bestScore = Infinity;
  for (const display of displays) {
    if (excludedMachine !== null && display.machineId === excludedMachine) continue;
    const r = display.rect;
    const hit = nearestEdge(r, px, py);
    if (!hit || hit.distance > reach || neighbours.has(edgeKey(display.id, hit.edge))) continue;
    const inside = px > r.x && px < r.x + r.width && py > r.y && py < r.y + r.height;
    const score = inside ? hit.distance - 0.5 : hit.distance;
    if (score < bestScore) {
      bestScore = score;
      best = { monitorId: display.id, edge: hit.edge };
    }
  }
  return best;
}

/** The edges of one machine's displays that face another display of the same machine. */
export function touchingEdges(
  displays: ReadonlyArray<Rect & { id: string }>,
  tolerance = 50,
  into: Set<string> = new Set(),
): Set<string> {
  for (const a of displays) {
    for (const b of displays) {
      if (a === b) continue;
      const vertical = a.y < b.y + b.height && b.y < a.y + a.height;
      const horizontal = a.x < b.x + b.width && b.x < a.x + a.width;
      if (vertical && Math.abs(a.x + a.width - b.x) < tolerance) into.add(edgeKey(a.id, 'right'));
      if (vertical && Math.abs(b.x + b.width - a.x) < tolerance) into.add(edgeKey(a.id, 'left'));
      if (horizontal && Math.abs(a.y + a.height - b.y) < tolerance) into.add(edgeKey(a.id, 'bottom'));
      if (horizontal && Math.abs(b.y + b.height - a.y) < tolerance) into.add(edgeKey(a.id, 'top'));
    }
  }
  return into;
}

/**
 * Pulls a dragged machine into line with other machines' displays: side by
 * side in x; tops, bottoms or centres level in y. A correction counts when
 * its size is at most the threshold; the first of equal sizes stays.
 */
export function snapMove(
  dragged: readonly Rect[],
  others: readonly Rect[],
  dx: number,
  dy: number,
  threshold: number,
): { dx: number; dy: number } {
  const b = boundsOf(dragged);
  if (!b || others.length === 0) return { dx, dy };
  const left = b.x + dx;
  const right = b.x + b.width + dx;
  const top = b.y + dy;
  const bottom = b.y + b.height + dy;
  let gx: number | null = null;
  let gy: number | null = null;
  const better = (c: number, best: number | null) =>
    Math.abs(c) <= threshold && (best === null || Math.abs(c) < Math.abs(best));
  for (const v of others) {
    for (const c of [v.x - right, v.x + v.width - left]) if (better(c, gx)) gx = c;
    for (const c of [v.y - top, v.y + v.height - bottom, v.y + v.height / 2 - (top + bottom) / 2])
      if (better(c, gy)) gy = c;
  }
  return { dx: dx + (gx ?? 0), dy: dy + (gy ?? 0) };
}

export const groupLabelHeight = 36;

/**
 * The top of a machine's name label: above the machine, or below it when the
 * plate above would cover another machine (lower still for the selected
 * machine, whose display labels sit under its displays).
 */
export function placeGroupLabel(
  bounds: Rect,
  name: string,
  note: string,
  others: readonly Rect[],
  selected: boolean,
): number {
  const width = Math.max(7.5 * [...name].length, 6.5 * [...note].length, 110) + 12;
  const plate: Rect = {
    x: bounds.x + bounds.width / 2 - width / 2,
    y: bounds.y - groupLabelHeight - 8,
    width,
    height: groupLabelHeight - 2,
  };
  if (others.some((other) => rectsOverlap(plate, other))) return labelBelow(bounds, selected);
  return plate.y;
}

function labelBelow(bounds: Rect, selected: boolean): number {
  return bounds.y + bounds.height + 8 + (selected ? groupLabelHeight : 0);
}

/** A machine's label as the collision pass sees it. */
export interface GroupLabel {
  bounds: Rect;
  /** Where the label placement puts its top. */
  top: number;
  /** The label's width: as wide as its texts are estimated, never wider than a label may be. */
  width: number;
  selected: boolean;
}

/** The widest a machine label is drawn; a longer text is cut. */
export const groupLabelMaxWidth = 640;

/** The estimated width of a label showing a name and a note line, as a label plate is wide. */
export function groupLabelWidth(name: string, note: string): number {
  return Math.min(Math.max(7.5 * [...name].length, 6.5 * [...note].length, 110) + 12, groupLabelMaxWidth);
}

function labelPlate(label: GroupLabel, top: number): Rect {
  return {
    x: label.bounds.x + label.bounds.width / 2 - label.width / 2,
    y: top,
    width: label.width,
    height: groupLabelHeight,
  };
}

/** Where a label is drawn: its top and its width, which may be less than it asked for. */
export interface LabelPlace {
  top: number;
  width: number;
}

/** The narrowest a label is cut to so that it fits between its neighbours' labels. */
export const groupLabelMinWidth = 72;

/**
 * The place of one label that must not cover the plates already placed: its
 * placed top when that is free, else its other place (below for a label
 * above, above for one below); when both are taken, the first of the two at
 * which the label, cut narrower, fits between its neighbours at no less than
 * the least width; else further out from the other place, one label height at
 * a time, until it is free.
 */
export function freeLabelPlace(label: GroupLabel, placed: readonly Rect[]): LabelPlace {
  const free = (top: number) => !placed.some((p) => rectsOverlap(labelPlate(label, top), p));
  if (free(label.top)) return { top: label.top, width: label.width };
  const above = label.bounds.y - groupLabelHeight - 8;
  const wasAbove = label.top === above;
  const other = wasAbove ? labelBelow(label.bounds, label.selected) : above;
  if (free(other)) return { top: other, width: label.width };
  for (const top of [label.top, other]) {
    const width = roomAt(label, top, placed);
    if (width >= groupLabelMinWidth) return { top, width };
  }
  const step = wasAbove ? groupLabelHeight : -groupLabelHeight;
  // Each placed plate blocks at most two steps, so one more than twice their number always finds room.
  for (let i = 1, top = other + step; i <= 2 * placed.length + 1; i++, top += step)
    if (free(top)) return { top, width: label.width };
  return { top: other, width: label.width };
}

/** How wide a label centred on its machine may be at a top without covering a placed plate beside it. */
function roomAt(label: GroupLabel, top: number, placed: readonly Rect[]): number {
  const centre = label.bounds.x + label.bounds.width / 2;
  let half = label.width / 2;
  for (const p of placed) {
    if (!(p.y < top + groupLabelHeight && top < p.y + p.height)) continue;
    if (p.x >= centre) half = Math.min(half, p.x - centre);
    else if (p.x + p.width <= centre) half = Math.min(half, centre - (p.x + p.width));
    else return 0;
  }
  return 2 * half;
}

/** Every label's place in order, each later one kept off the plates of those before it. */
export function separateLabels(labels: readonly GroupLabel[]): LabelPlace[] {
  const placed: Rect[] = [];
  return labels.map((label) => {
    const place = freeLabelPlace(label, placed);
    placed.push(labelPlate({ ...label, width: place.width }, place.top));
    return place;
  });
}

/** The plate a label covers at its place, for the callers that keep plates. */
export function groupLabelPlate(label: GroupLabel, place: LabelPlace): Rect {
  return labelPlate({ ...label, width: place.width }, place.top);
}

export interface LinkShape {
  from: Segment;
  to: Segment;
  start: Point;
  end: Point;
  /** Two arrowheads, each as arm end, tip, arm end. */
  arrows: [Point[], Point[]];
  long: boolean;
}

/** An arrowhead at the tip, pointing away from the point behind it. */
export function arrowHead(tip: Point, behind: Point): Point[] {
  const theta = Math.atan2(tip.y - behind.y, tip.x - behind.x);
  return [
    { x: tip.x - 4 * Math.cos(theta - 0.7), y: tip.y - 4 * Math.sin(theta - 0.7) },
    tip,
    { x: tip.x - 4 * Math.cos(theta + 0.7), y: tip.y - 4 * Math.sin(theta + 0.7) },
  ];
}

/** A drawn link: both end segments 3 pixels out, the connector between their middles, two arrowheads. */
export function linkGeometry(fromRect: Rect, fromEdge: Edge, toRect: Rect, toEdge: Edge): LinkShape {
  const from = offsetSegment(edgeSegment(fromRect, fromEdge), fromEdge, 3);
  const to = offsetSegment(edgeSegment(toRect, toEdge), toEdge, 3);
  const start = midpoint(from);
  const end = midpoint(to);
  return {
    from,
    to,
    start,
    end,
    arrows: [arrowHead(start, end), arrowHead(end, start)],
    long: Math.hypot(end.x - start.x, end.y - start.y) > 60,
  };
}

/** The selected machine's corner marks: the bounds grown by 7, two 9-pixel strokes at each corner. */
export function selectionCorners(bounds: Rect): Point[][] {
  const left = bounds.x - 7;
  const top = bounds.y - 7;
  const right = bounds.x + bounds.width + 7;
  const bottom = bounds.y + bounds.height + 7;
  return [
    [
      { x: left, y: top + 9 },
      { x: left, y: top },
      { x: left + 9, y: top },
    ],
    [
      { x: right - 9, y: top },
      { x: right, y: top },
      { x: right, y: top + 9 },
    ],
    [
      { x: right, y: bottom - 9 },
      { x: right, y: bottom },
      { x: right - 9, y: bottom },
    ],
    [
      { x: left + 9, y: bottom },
      { x: left, y: bottom },
      { x: left, y: bottom - 9 },
    ],
  ];
}

const scaleBarSteps = [100, 200, 250, 500, 1000, 2000, 2500, 5000, 10000];

/** The first round length that is at least 48 canvas pixels long at the scale, else 10000. */
export function scaleBarLength(scale: number): number {
  return scaleBarSteps.find((length) => length * scale >= 48) ?? 10000;
}
