// The desk's canvas: every machine's displays at their topology positions,
// the links between display edges and the shared pointer, and the editor of
// the layout (pan, zoom, drag a machine, draw a link). It changes nothing by
// itself: every edit is an action of the page root, and what it draws is the
// layout the root holds.
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import { displayName } from '../helpers';
import { showContextMenu, type MenuEntry } from '../menus';
import type { Edge, InputPosition, TopologyConnection, TopologyMachine, TopologyMonitor } from '../records';
import type { SelectedLink } from '../DeskWindow';
import {
  boundsOf,
  deskMargins,
  edgeSegment,
  fitView,
  freeLabelPlace,
  groupLabelMaxWidth,
  groupLabelPlate,
  groupLabelWidth,
  linkGeometry,
  midpoint,
  offsetSegment,
  pickEdge,
  placeGroupLabel,
  rectsOverlap,
  scaleBarLength,
  selectionCorners,
  separateLabels,
  snapMove,
  toScreenRect,
  zoomView,
  type DeskView,
  type EdgeRef,
  type GroupLabel,
  type LabelPlace,
  type PlacedDisplay,
  type Point,
  type Rect,
  type Segment,
} from './geometry';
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
  type TrailPoint,
} from './deskModel';
import './desk.css';

export interface DeskCanvasProps {
  machines: TopologyMachine[];
  connections: TopologyConnection[];
  names: Record<string, string>;
  meta: Record<string, string>;
  litMachineId: string | null;
  inputPosition: InputPosition | null;
  editable: boolean;
  selectedMachineId: string | null;
  selectedLink: SelectedLink | null;
  insetRight: number;
  showReadout: boolean;
  onSelectMachine: (id: string | null) => void;
  onSelectLink: (link: SelectedLink | null) => void;
  onMoveMachine: (machineId: string, dx: number, dy: number) => void;
  onLink: (fromMonitor: string, fromEdge: string, toMonitor: string, toEdge: string) => void;
  onUnlink: (fromMonitor: string, fromEdge: string) => void;
  onDetectDisplays: () => void;
  machineMenu: (machineId: string, displayId: string | null) => MenuEntry[];
  linkMenu: (link: SelectedLink) => MenuEntry[];
  matMenu: () => MenuEntry[];
}

type Gesture =
  | {
      kind: 'machine';
      pointerId: number;
      machineId: string;
      startX: number;
      startY: number;
      dx: number;
      dy: number;
      moved: boolean;
    }
  | {
      kind: 'link';
      pointerId: number;
      from: EdgeRef;
      fromMachineId: string;
      x: number;
      y: number;
      target: EdgeRef | null;
    }
  | { kind: 'pan'; pointerId: number; startX: number; startY: number; view: DeskView; moved: boolean };

/** The last dropped machine's move, drawn until the next machines list replaces the one it was made on. */
interface PendingMove {
  machineId: string;
  dx: number;
  dy: number;
  machines: TopologyMachine[];
}

/** One machine as drawn: its displays' canvas rectangles and their bounds. */
interface DrawnMachine {
  machine: TopologyMachine;
  rects: Rect[];
  bounds: Rect | null;
}

const dragThreshold = 3;
const grabReach = 12;
const targetReach = 18;
const snapPixels = 12;
const wheelFactor = 1.12;
const buttonFactor = 1.25;
const trailTickMs = 80;

function sameEdge(a: EdgeRef | null, b: EdgeRef | null): boolean {
  return a === b || (a !== null && b !== null && a.monitorId === b.monitorId && a.edge === b.edge);
}

function linePath(points: readonly Point[]): string {
  return points.map((p, i) => `${i === 0 ? 'M' : 'L'}${p.x} ${p.y}`).join(' ');
}

function segmentPath(s: Segment): string {
  return `M${s.x1} ${s.y1} L${s.x2} ${s.y2}`;
}

function drawMachine(machine: TopologyMachine, view: DeskView, dx: number, dy: number): DrawnMachine {
  const rects = machine.monitors.map((d) =>
    toScreenRect(view, { x: d.x + dx, y: d.y + dy, width: d.width, height: d.height }),
  );
  return { machine, rects, bounds: boundsOf(rects) };
}

/** A machine's label as drawn: its place, its plate, and whether the plate lies over a display. */
interface ShownLabel extends LabelPlace {
  plate: Rect;
  covering: boolean;
}

function carriesLink(link: TopologyConnection, carriedMonitors: ReadonlySet<string> | null): boolean {
  return carriedMonitors !== null && (carriedMonitors.has(link.fromMonitor) || carriedMonitors.has(link.toMonitor));
}

/**
 * What does not move during a drag, as one element: a memoised child list
 * that React passes over whole instead of visiting each of its children.
 */
const StaticLayer = memo(function StaticLayer({ children }: { children: ReactNode }) {
  return <>{children}</>;
});

/** A label inside the carried machine, whose drawing is already shifted by the drag. */
function shiftedLabel(label: ShownLabel | undefined, dy: number): ShownLabel | null {
  return label ? { ...label, top: label.top - dy } : null;
}

function coversDisplay(plate: Rect, machines: readonly DrawnMachine[]): boolean {
  return machines.some(
    (m) => m.bounds !== null && rectsOverlap(plate, m.bounds) && m.rects.some((r) => rectsOverlap(plate, r)),
  );
}

/** The words the lit machine's note line adds after its note, counted for the label's width. */
const pointerWords = '  pointer is here';

function groupLabelOf(
  machine: TopologyMachine,
  bounds: Rect,
  index: number,
  others: readonly Rect[],
  names: Record<string, string>,
  meta: Record<string, string>,
  selectedMachineId: string | null,
  litMachineId: string | null,
): GroupLabel & { index: number } {
  const name = displayName(machine, names);
  const note = meta[machine.id] ?? '';
  const selected = machine.id === selectedMachineId;
  const shownNote = machine.id === litMachineId ? `${note}${note !== '' ? ' · ' : ''}${pointerWords}` : note;
  return {
    index,
    bounds,
    top: placeGroupLabel(bounds, name, note, others, selected),
    width: groupLabelWidth(name, shownNote),
    selected,
  };
}

export function DeskCanvas(props: DeskCanvasProps) {
  const { machines, connections, names, meta, editable, insetRight, selectedLink } = props;
  const canvasRef = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [view, setViewState] = useState<DeskView | null>(null);
  const viewRef = useRef<DeskView | null>(null);
  const viewMoved = useRef(false);
  const [gesture, setGestureState] = useState<Gesture | null>(null);
  const gestureRef = useRef<Gesture | null>(null);
  const [pending, setPending] = useState<PendingMove | null>(null);
  const [hovered, setHovered] = useState<EdgeRef | null>(null);
  const [anchor, setAnchor] = useState<Point | null>(null);
  const [trail, setTrail] = useState<TrailPoint[]>([]);
  const trailRef = useRef<TrailPoint[]>([]);

  const setView = (next: DeskView | null) => {
    viewRef.current = next;
    setViewState(next);
  };
  const setGesture = (next: Gesture | null) => {
    gestureRef.current = next;
    setGestureState(next);
  };

  // Derived from the machines alone, so a pointer move does not recompute them.
  const displays = useMemo(() => allDisplays(machines), [machines]);
  const neighbours = useMemo(() => neighbourEdges(machines), [machines]);
  const layoutKey = useMemo(() => fitKey(machines), [machines]);

  const pendingNow = pending !== null && pending.machines === machines ? pending : null;

  // Every machine at its place, the pending move included; only a drag redraws one machine.
  const resting = useMemo<DrawnMachine[] | null>(() => {
    if (!view) return null;
    return machines.map((m) =>
      pendingNow && pendingNow.machineId === m.id
        ? drawMachine(m, view, pendingNow.dx, pendingNow.dy)
        : drawMachine(m, view, 0, 0),
    );
  }, [machines, view, pendingNow]);

  const dragged = gesture?.kind === 'machine' ? gesture : null;
  const drawn = useMemo<DrawnMachine[] | null>(() => {
    if (!resting || !view || !dragged) return resting;
    return resting.map((d) =>
      d.machine.id === dragged.machineId ? drawMachine(d.machine, view, dragged.dx, dragged.dy) : d,
    );
  }, [resting, view, dragged]);

  const placed = useMemo<PlacedDisplay[]>(() => {
    if (!drawn) return [];
    return drawn.flatMap((d) =>
      d.machine.monitors.map((m, i) => ({ id: m.id, machineId: d.machine.id, rect: d.rects[i] })),
    );
  }, [drawn]);

  const rectById = useMemo(() => {
    const map = new Map<string, Rect>();
    for (const p of placed) if (!map.has(p.id)) map.set(p.id, p.rect);
    return map;
  }, [placed]);

  // A drag that has moved carries its machine: the machine is drawn once at
  // its place without offset and shifted as a whole, and only its own links
  // are drawn again on each move; everything else keeps its drawing.
  const carried = dragged !== null && dragged.moved ? dragged : null;
  const carriedId = carried?.machineId ?? null;
  const carriedMonitors = useMemo(() => {
    if (carriedId === null) return null;
    return new Set(machines.filter((m) => m.id === carriedId).flatMap((m) => m.monitors.map((d) => d.id)));
  }, [machines, carriedId]);
  const carriedBase = useMemo<Array<DrawnMachine | null>>(() => {
    if (carriedId === null || !view) return [];
    return machines.map((m) => (m.id === carriedId ? drawMachine(m, view, 0, 0) : null));
  }, [machines, view, carriedId]);

  const fit = () => {
    const bounds = boundsOf(displays);
    const { width, height } = live.current.size;
    if (!bounds || width === 0) return;
    setView(fitView(bounds, width - live.current.props.insetRight, height, deskMargins, 0.14));
    viewMoved.current = false;
  };

  // The latest of everything, for the handlers that run between drawings.
  const live = useRef({ props, size, placed, neighbours, fit });
  live.current = { props, size, placed, neighbours, fit };

  // The canvas size, measured at first and on every change.
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const measure = () => {
      const width = canvas.clientWidth;
      const height = canvas.clientHeight;
      setSize((s) => (s.width === width && s.height === height ? s : { width, height }));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(canvas);
    return () => observer.disconnect();
  }, []);

  // The automatic fit, only while the user has not moved the view.
  useLayoutEffect(() => {
    if (viewRef.current === null || !viewMoved.current) live.current.fit();
  }, [size.width, size.height, layoutKey, insetRight]);

  // The link anchor goes with the selected link.
  useEffect(() => {
    if (selectedLink === null) setAnchor(null);
  }, [selectedLink]);

  // The pointer trail: each new position joins it, points older than 700 ms leave it.
  const position = props.inputPosition;
  useEffect(() => {
    if (!position) return;
    const now = performance.now();
    trailRef.current = [...pruneTrail(trailRef.current, now), { x: position.x, y: position.y, at: now }];
    setTrail(trailRef.current);
  }, [position]);

  useEffect(() => {
    const timer = setInterval(() => {
      if (trailRef.current.length <= 1) return;
      trailRef.current = pruneTrail(trailRef.current, performance.now());
      setTrail(trailRef.current);
    }, trailTickMs);
    return () => clearInterval(timer);
  }, []);

  const pointerAt = (event: { clientX: number; clientY: number }): Point => {
    const box = canvasRef.current?.getBoundingClientRect();
    return { x: event.clientX - (box?.left ?? 0), y: event.clientY - (box?.top ?? 0) };
  };

  const capture = (pointerId: number) => {
    try {
      canvasRef.current?.setPointerCapture(pointerId);
    } catch {
      // a pointer that is already gone cannot be captured; its gesture ends on cancel
    }
  };

  const startLinkOrElse = (p: Point, pointerId: number, otherwise: () => void) => {
    const { props: current, placed: shown, neighbours: edges } = live.current;
    const from = current.editable ? pickEdge(shown, p.x, p.y, grabReach, null, edges) : null;
    const source = from ? shown.find((d) => d.id === from.monitorId) : undefined;
    if (from && source) {
      setHovered(null);
      setGesture({ kind: 'link', pointerId, from, fromMachineId: source.machineId, x: p.x, y: p.y, target: null });
    } else {
      otherwise();
    }
  };

  // Stable for the memoised machines: the press and menu of a display.
  const onDisplayPress = useCallback((event: ReactPointerEvent, machineId: string) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    if (gestureRef.current) return;
    const p = pointerAt(event);
    capture(event.pointerId);
    startLinkOrElse(p, event.pointerId, () =>
      setGesture({
        kind: 'machine',
        pointerId: event.pointerId,
        machineId,
        startX: p.x,
        startY: p.y,
        dx: 0,
        dy: 0,
        moved: false,
      }),
    );
  }, []);

  const onDisplayMenu = useCallback((event: ReactMouseEvent, machineId: string, display: TopologyMonitor) => {
    event.preventDefault();
    event.stopPropagation();
    void showContextMenu(live.current.props.machineMenu(machineId, display.id));
  }, []);

  const onLinkPress = useCallback((event: ReactPointerEvent, link: TopologyConnection) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const current = viewRef.current;
    if (!current || gestureRef.current) return;
    const p = pointerAt(event);
    setAnchor({ x: (p.x - current.offsetX) / current.scale, y: (p.y - current.offsetY) / current.scale });
    live.current.props.onSelectMachine(null);
    live.current.props.onSelectLink({ fromMonitor: link.fromMonitor, fromEdge: link.fromEdge });
  }, []);

  const onLinkMenu = useCallback((event: ReactMouseEvent, link: TopologyConnection) => {
    event.preventDefault();
    event.stopPropagation();
    void showContextMenu(live.current.props.linkMenu({ fromMonitor: link.fromMonitor, fromEdge: link.fromEdge }));
  }, []);

  const onCanvasPress = (event: ReactPointerEvent) => {
    if (event.button !== 0 || gestureRef.current) return;
    const current = viewRef.current;
    if (!current) return;
    const p = pointerAt(event);
    capture(event.pointerId);
    startLinkOrElse(p, event.pointerId, () =>
      setGesture({ kind: 'pan', pointerId: event.pointerId, startX: p.x, startY: p.y, view: current, moved: false }),
    );
  };

  const onCanvasMove = (event: ReactPointerEvent) => {
    const g = gestureRef.current;
    const p = pointerAt(event);
    const { props: current, placed: shown, neighbours: edges } = live.current;
    if (!g) {
      // Over the toolbar or the link plate no edge is offered.
      const overPlate = event.target instanceof Element && event.target.closest('.desk-plate') !== null;
      const edge = current.editable && !overPlate ? pickEdge(shown, p.x, p.y, grabReach, null, edges) : null;
      setHovered((h) => (sameEdge(h, edge) ? h : edge));
      return;
    }
    if (g.pointerId !== event.pointerId) return;
    if (g.kind === 'machine') {
      const v = viewRef.current;
      if (!current.editable || !v) return;
      if (!g.moved && Math.hypot(p.x - g.startX, p.y - g.startY) <= dragThreshold) return;
      const own: Rect[] = [];
      const others: Rect[] = [];
      for (const m of current.machines) (m.id === g.machineId ? own : others).push(...m.monitors);
      const rawX = (p.x - g.startX) / v.scale;
      const rawY = (p.y - g.startY) / v.scale;
      const snapped = snapMove(own, others, rawX, rawY, snapPixels / v.scale);
      setGesture({ ...g, dx: snapped.dx, dy: snapped.dy, moved: true });
    } else if (g.kind === 'link') {
      const target = pickEdge(shown, p.x, p.y, targetReach, g.fromMachineId, edges);
      setGesture({ ...g, x: p.x, y: p.y, target });
    } else {
      if (!g.moved && Math.hypot(p.x - g.startX, p.y - g.startY) <= dragThreshold) return;
      setView({ ...g.view, offsetX: g.view.offsetX + p.x - g.startX, offsetY: g.view.offsetY + p.y - g.startY });
      viewMoved.current = true;
      if (!g.moved) setGesture({ ...g, moved: true });
    }
  };

  const onCanvasRelease = (event: ReactPointerEvent) => {
    const g = gestureRef.current;
    if (!g || g.pointerId !== event.pointerId) return;
    setGesture(null);
    setHovered(null);
    const current = live.current.props;
    if (g.kind === 'machine') {
      if (g.moved) {
        const move = roundedMove(g.dx, g.dy);
        if (move) {
          setPending({ machineId: g.machineId, dx: move.dx, dy: move.dy, machines: current.machines });
          current.onMoveMachine(g.machineId, move.dx, move.dy);
        }
      } else {
        current.onSelectMachine(g.machineId);
        current.onSelectLink(null);
      }
    } else if (g.kind === 'link') {
      if (g.target) current.onLink(g.from.monitorId, g.from.edge, g.target.monitorId, g.target.edge);
    } else if (!g.moved) {
      current.onSelectMachine(null);
      current.onSelectLink(null);
    }
  };

  const onCanvasCancel = (event: ReactPointerEvent) => {
    const g = gestureRef.current;
    if (g && g.pointerId === event.pointerId) setGesture(null);
  };

  const onCanvasLeave = () => {
    if (!gestureRef.current) setHovered(null);
  };

  const onCanvasMenu = (event: ReactMouseEvent) => {
    const target = event.target;
    const onMat =
      target === canvasRef.current || (target instanceof SVGElement && target.closest('.desk-overlay') !== null);
    if (!onMat) return; // plates and the toolbar keep the page's own rule
    event.preventDefault();
    void showContextMenu([{ text: 'Fit to window', action: () => live.current.fit() }, ...props.matMenu()]);
  };

  // The wheel zooms about the pointer; a native listener, so that the page itself never scrolls or zooms.
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const current = viewRef.current;
      if (!current) return;
      const p = pointerAt(event);
      setView(zoomView(current, event.deltaY < 0 ? wheelFactor : 1 / wheelFactor, p.x, p.y));
      viewMoved.current = true;
    };
    canvas.addEventListener('wheel', onWheel, { passive: false });
    return () => canvas.removeEventListener('wheel', onWheel);
  }, []);

  const zoomBy = (factor: number) => {
    const current = viewRef.current;
    if (!current) return;
    setView(zoomView(current, factor, (size.width - insetRight) / 2, size.height / 2));
    viewMoved.current = true;
  };

  // Labels: above each machine unless that covers another machine, and never
  // over a label placed before. The resting layout places them all; a drag
  // places only the dragged machine's label again, off the others' plates.
  const restingLabels = useMemo<ShownLabel[]>(() => {
    if (!resting) return [];
    const allBounds = resting.map((d) => d.bounds).filter((b): b is Rect => b !== null);
    const labels: Array<GroupLabel & { index: number }> = [];
    resting.forEach((d, index) => {
      if (d.bounds === null) return;
      const own = d.bounds;
      const others = allBounds.filter((b) => b !== own);
      labels.push(
        groupLabelOf(d.machine, own, index, others, names, meta, props.selectedMachineId, props.litMachineId),
      );
    });
    const places = separateLabels(labels);
    const shown: ShownLabel[] = [];
    labels.forEach((label, i) => {
      const plate = groupLabelPlate(label, places[i]);
      shown[label.index] = { ...places[i], plate, covering: coversDisplay(plate, resting) };
    });
    return shown;
  }, [resting, names, meta, props.selectedMachineId, props.litMachineId]);

  const shownLabels = useMemo(() => {
    if (!drawn || !dragged) return restingLabels;
    const index = drawn.findIndex((d) => d.machine.id === dragged.machineId);
    const d = drawn[index];
    if (!d || d.bounds === null) return restingLabels;
    const others: Rect[] = [];
    const otherPlates: Rect[] = [];
    drawn.forEach((o, i) => {
      if (i === index || o.bounds === null) return;
      others.push(o.bounds);
      if (restingLabels[i]) otherPlates.push(restingLabels[i].plate);
    });
    const { selectedMachineId, litMachineId } = props;
    const label = groupLabelOf(d.machine, d.bounds, index, others, names, meta, selectedMachineId, litMachineId);
    const place = freeLabelPlace(label, otherPlates);
    const plate = groupLabelPlate(label, place);
    const shown = [...restingLabels];
    shown[index] = { ...place, plate, covering: coversDisplay(plate, drawn) };
    return shown;
  }, [drawn, dragged, restingLabels, names, meta, props.selectedMachineId, props.litMachineId]);

  const linkDrag = gesture?.kind === 'link' ? gesture : null;
  const hoverShown = gesture === null && editable ? hovered : null;
  const hoveredRect = hoverShown ? rectById.get(hoverShown.monitorId) : undefined;
  const selectedDrawn = drawn?.find((d) => d.machine.id === props.selectedMachineId && d.bounds !== null);

  const restingRectById = useMemo(() => {
    const map = new Map<string, Rect>();
    for (const d of resting ?? []) d.machine.monitors.forEach((m, i) => map.has(m.id) || map.set(m.id, d.rects[i]));
    return map;
  }, [resting]);
  // The carried machine's displays are drawn whatever its offset, so the shown links change only with the layout.
  const shownLinks = useMemo(
    () => connections.filter((c) => restingRectById.has(c.fromMonitor) && restingRectById.has(c.toMonitor)),
    [connections, restingRectById],
  );
  const selectedShown = selectedLink
    ? shownLinks.find((c) => c.fromMonitor === selectedLink.fromMonitor && c.fromEdge === selectedLink.fromEdge)
    : undefined;

  // The links that stay put, and the machines that do, drawn anew only when they change.
  const restingLinks = useMemo(
    () =>
      shownLinks.map((c, i) =>
        carriesLink(c, carriedMonitors) ? null : (
          <LinkShape
            key={`${i}:${c.fromMonitor}:${c.fromEdge}:${c.toMonitor}:${c.toEdge}`}
            link={c}
            fromRect={restingRectById.get(c.fromMonitor)!}
            toRect={restingRectById.get(c.toMonitor)!}
            selected={c === selectedShown}
            onPress={onLinkPress}
            onMenu={onLinkMenu}
          />
        ),
      ),
    [shownLinks, restingRectById, carriedMonitors, selectedShown, onLinkPress, onLinkMenu],
  );
  const { litMachineId, selectedMachineId } = props;
  // Every label after every display, the carried machine's between them, so that no display is drawn over a label.
  const restingShapes = useMemo(() => {
    const shapes = (part: 'label' | 'displays') =>
      resting?.map((d, i) =>
        d.bounds === null || d.machine.id === carriedId ? null : (
          <MachineShapes
            // A layout repaired from a bad answer may repeat an id; the place keeps keys apart.
            key={`${part}:${i}:${d.machine.id}`}
            part={part}
            machine={d.machine}
            rects={d.rects}
            bounds={d.bounds}
            name={displayName(d.machine, names)}
            note={meta[d.machine.id] ?? ''}
            label={restingLabels[i] ?? null}
            lit={litMachineId === d.machine.id}
            selected={selectedMachineId === d.machine.id}
            editable={editable}
            dragging={false}
            hoveredEdge={
              hoverShown && d.machine.monitors.some((m) => m.id === hoverShown.monitorId) ? hoverShown : null
            }
            onPress={onDisplayPress}
            onMenu={onDisplayMenu}
          />
        ),
      );
    return {
      displays: <StaticLayer>{shapes('displays')}</StaticLayer>,
      labels: <StaticLayer>{shapes('label')}</StaticLayer>,
    };
  }, [
    resting,
    restingLabels,
    carriedId,
    names,
    meta,
    litMachineId,
    selectedMachineId,
    editable,
    hoverShown,
    onDisplayPress,
    onDisplayMenu,
  ]);

  const className = [
    'desk-canvas',
    gesture?.kind === 'pan' && gesture.moved ? 'panning' : '',
    linkDrag ? 'linking' : '',
    gesture ? 'gesturing' : '',
  ]
    .filter(Boolean)
    .join(' ');

  const now = performance.now();
  const toCanvas = (p: Point): Point | null =>
    view ? { x: p.x * view.scale + view.offsetX, y: p.y * view.scale + view.offsetY } : null;
  const marker = position ? toCanvas(position) : null;

  return (
    <div
      ref={canvasRef}
      className={className}
      onPointerDown={onCanvasPress}
      onPointerMove={onCanvasMove}
      onPointerUp={onCanvasRelease}
      onPointerCancel={onCanvasCancel}
      onPointerLeave={onCanvasLeave}
      onContextMenu={onCanvasMenu}
    >
      {restingShapes.displays}
      {carried &&
        view &&
        carriedBase.map((d, i) =>
          d === null || d.bounds === null ? null : (
            <div
              key={`carried-${i}`}
              className="desk-carried"
              style={{ transform: `translate(${carried.dx * view.scale}px, ${carried.dy * view.scale}px)` }}
            >
              <MachineShapes
                part="both"
                machine={d.machine}
                rects={d.rects}
                bounds={d.bounds}
                name={displayName(d.machine, names)}
                note={meta[d.machine.id] ?? ''}
                label={shiftedLabel(shownLabels[i], carried.dy * view.scale)}
                lit={litMachineId === d.machine.id}
                selected={selectedMachineId === d.machine.id}
                editable={editable}
                dragging
                hoveredEdge={null}
                onPress={onDisplayPress}
                onMenu={onDisplayMenu}
              />
            </div>
          ),
        )}

      {restingShapes.labels}

      <svg className="desk-overlay" width="100%" height="100%" aria-hidden="true">
        <StaticLayer>{restingLinks}</StaticLayer>
      </svg>
      <svg className="desk-overlay" width="100%" height="100%" aria-hidden="true">
        {selectedDrawn?.bounds && (
          <path
            className="desk-stroke-ink"
            strokeWidth={1.5}
            fill="none"
            d={selectionCorners(selectedDrawn.bounds).map(linePath).join(' ')}
          />
        )}
        {carried &&
          shownLinks.map((c, i) =>
            carriesLink(c, carriedMonitors) ? (
              <LinkShape
                key={`${i}:${c.fromMonitor}:${c.fromEdge}:${c.toMonitor}:${c.toEdge}`}
                link={c}
                fromRect={rectById.get(c.fromMonitor)!}
                toRect={rectById.get(c.toMonitor)!}
                selected={c === selectedShown}
                onPress={onLinkPress}
                onMenu={onLinkMenu}
              />
            ) : null,
          )}
        {hoverShown && hoveredRect && <EdgeMark rect={hoveredRect} edge={hoverShown.edge} />}
        {linkDrag && <LinkDrag drag={linkDrag} rectById={rectById} />}
        {trail.slice(1).map((p, i) => {
          const from = trail[i];
          if (!view) return null;
          return (
            <line
              key={`${from.at}-${p.at}-${i}`}
              className="desk-stroke-accent"
              strokeWidth={2}
              strokeLinecap="round"
              opacity={trailOpacity(p.at, now)}
              x1={from.x * view.scale + view.offsetX}
              y1={from.y * view.scale + view.offsetY}
              x2={p.x * view.scale + view.offsetX}
              y2={p.y * view.scale + view.offsetY}
            />
          );
        })}
        {marker && (
          <g className="desk-cursor" style={{ transform: `translate(${marker.x}px, ${marker.y}px)` }}>
            <circle className="desk-stroke-accent" r={9} strokeWidth={1} opacity={0.6} fill="none" />
            <circle className="desk-fill-accent" r={4.5} />
          </g>
        )}
      </svg>

      {hoverShown && hoveredRect && (
        <div
          className="desk-tip"
          style={{
            left: Math.min(hoveredRect.x + hoveredRect.width / 2, size.width - 300),
            top: Math.max(hoveredRect.y - 34, 8),
          }}
        >
          Drag to an edge of another machine to link
        </div>
      )}

      {selectedShown && view && (
        <LinkPlate
          link={selectedShown}
          at={
            anchor
              ? { x: anchor.x * view.scale + view.offsetX, y: anchor.y * view.scale + view.offsetY + 16 }
              : plateUnder(
                  rectById.get(selectedShown.fromMonitor)!,
                  selectedShown,
                  rectById.get(selectedShown.toMonitor)!,
                )
          }
          editable={editable}
          onUnlink={props.onUnlink}
        />
      )}

      {props.showReadout && (
        <Readout text={readoutText(machines, names, position)} scale={view ? view.scale : null} />
      )}

      <div
        className="desk-plate desk-strip"
        style={{ top: 18, right: insetRight + 20 }}
        onPointerDown={(event) => event.stopPropagation()}
      >
        <button type="button" onClick={() => props.onDetectDisplays()}>
          Detect displays
        </button>
        <button type="button" aria-label="Zoom out" onClick={() => zoomBy(1 / buttonFactor)}>
          −
        </button>
        <button type="button" onClick={() => fit()}>
          Fit
        </button>
        <button type="button" aria-label="Zoom in" onClick={() => zoomBy(buttonFactor)}>
          +
        </button>
      </div>
    </div>
  );
}

function plateUnder(fromRect: Rect, link: TopologyConnection, toRect: Rect): Point {
  const shape = linkGeometry(fromRect, link.fromEdge as Edge, toRect, link.toEdge as Edge);
  return { x: (shape.start.x + shape.end.x) / 2, y: Math.max(shape.start.y, shape.end.y) + 18 };
}

interface MachineShapesProps {
  machine: TopologyMachine;
  rects: Rect[];
  bounds: Rect;
  name: string;
  note: string;
  label: ShownLabel | null;
  lit: boolean;
  selected: boolean;
  editable: boolean;
  dragging: boolean;
  hoveredEdge: EdgeRef | null;
  onPress: (event: ReactPointerEvent, machineId: string) => void;
  onMenu: (event: ReactMouseEvent, machineId: string, display: TopologyMonitor) => void;
  /** Which of the machine's drawings: its label, its displays (with their labels), or both. */
  part: 'label' | 'displays' | 'both';
}

/** One machine's label and displays; drawn again only when something of its own changes. */
const MachineShapes = memo(function MachineShapes(p: MachineShapesProps) {
  const away = isAway(p.machine);
  return (
    <>
      {p.part !== 'displays' && (
      <div
        className={p.label?.covering ? 'desk-group-label covering' : 'desk-group-label'}
        style={{
          left: p.bounds.x + p.bounds.width / 2,
          top: p.label?.top ?? p.bounds.y - 44,
          maxWidth: p.label?.width ?? groupLabelMaxWidth,
        }}
      >
        <div className="desk-group-name" dir="auto">
          {p.name}
        </div>
        {(p.note !== '' || p.lit) && (
          <div className="desk-meta">
            {p.note}
            {p.lit && (
              <span className="desk-accent">
                {p.note !== '' ? ' · ' : ''}
                <svg className="desk-crosshair" width="11" height="11" viewBox="0 0 11 11" aria-hidden="true">
                  <circle cx="5.5" cy="5.5" r="3.2" />
                  <path d="M5.5 0V2.3M5.5 11V8.7M0 5.5H2.3M11 5.5H8.7" />
                </svg>
                pointer is here
              </span>
            )}
          </div>
        )}
      </div>
      )}
      {p.part !== 'label' &&
        p.machine.monitors.map((display, i) => {
        const r = p.rects[i];
        const hoveredHere = p.hoveredEdge?.monitorId === display.id ? p.hoveredEdge.edge : null;
        const classes = ['desk-screen'];
        if (away || display.absent === true) classes.push('away');
        else if (p.lit) classes.push('lit');
        if (p.editable) classes.push('movable');
        if (p.dragging) classes.push('dragging');
        if (hoveredHere === 'left' || hoveredHere === 'right') classes.push('edge-x');
        if (hoveredHere === 'top' || hoveredHere === 'bottom') classes.push('edge-y');
        return (
          <div
            key={`${display.id}-${i}`}
            className={classes.join(' ')}
            data-display={display.id}
            title={displayTooltip(display)}
            style={{ left: r.x, top: r.y, width: r.width, height: r.height }}
            onPointerDown={(event) => p.onPress(event, p.machine.id)}
            onContextMenu={(event) => p.onMenu(event, p.machine.id, display)}
          />
        );
      })}
      {p.part !== 'label' &&
        p.selected &&
        p.machine.monitors.map((display, i) => {
          const r = p.rects[i];
          return (
            <div
              key={`label-${display.id}-${i}`}
              className="desk-screen-label"
              style={{ left: r.x, top: r.y + r.height + 7, width: r.width }}
            >
              <div className="desk-screen-name" dir="auto">
                {display.name}
              </div>
              {r.width >= 72 && <div className="desk-dim">{displayDimensions(display)}</div>}
            </div>
          );
        })}
    </>
  );
});

interface LinkShapeProps {
  link: TopologyConnection;
  fromRect: Rect;
  toRect: Rect;
  selected: boolean;
  onPress: (event: ReactPointerEvent, link: TopologyConnection) => void;
  onMenu: (event: ReactMouseEvent, link: TopologyConnection) => void;
}

/** One link: its two end segments, the connector, two arrowheads and the invisible stroke that takes the pointer. */
const LinkShape = memo(function LinkShape({ link, fromRect, toRect, selected, onPress, onMenu }: LinkShapeProps) {
  const shape = linkGeometry(fromRect, link.fromEdge as Edge, toRect, link.toEdge as Edge);
  const connector = segmentPath({ x1: shape.start.x, y1: shape.start.y, x2: shape.end.x, y2: shape.end.y });
  return (
    <g className="desk-link" data-link={`${link.fromMonitor}:${link.fromEdge}`}>
      <path
        className="desk-stroke-accent"
        strokeWidth={selected ? 3 : 2}
        strokeLinecap="round"
        d={`${segmentPath(shape.from)} ${segmentPath(shape.to)}`}
      />
      <path
        className="desk-stroke-accent"
        strokeWidth={1.25}
        strokeDasharray={shape.long ? '5 4' : undefined}
        d={connector}
      />
      <path className="desk-stroke-accent" strokeWidth={1.25} d={shape.arrows.map(linePath).join(' ')} />
      <path
        className="hit"
        stroke="transparent"
        strokeWidth={14}
        fill="none"
        d={`${connector} ${segmentPath(shape.from)} ${segmentPath(shape.to)}`}
        onPointerDown={(event) => onPress(event, link)}
        onContextMenu={(event) => onMenu(event, link)}
      />
    </g>
  );
});

/** The mark of the edge under the pointer: its segment 3 pixels out, dashed, and a plus in a circle. */
function EdgeMark({ rect, edge }: { rect: Rect; edge: Edge }) {
  const s = offsetSegment(edgeSegment(rect, edge), edge, 3);
  const m = midpoint(s);
  return (
    <g className="desk-edge-mark">
      <path className="desk-stroke-accent" strokeWidth={1.5} strokeDasharray="4 4" d={segmentPath(s)} />
      <circle className="desk-fill-mat desk-stroke-accent" strokeWidth={1.5} cx={m.x} cy={m.y} r={8} />
      <path
        className="desk-stroke-accent"
        strokeWidth={1.5}
        d={`M${m.x - 4.5} ${m.y} H${m.x + 4.5} M${m.x} ${m.y - 4.5} V${m.y + 4.5}`}
      />
    </g>
  );
}

/** A link being drawn: the source's end, the target's end when there is one, and a line to the pointer. */
function LinkDrag({ drag, rectById }: { drag: Extract<Gesture, { kind: 'link' }>; rectById: Map<string, Rect> }) {
  const fromRect = rectById.get(drag.from.monitorId);
  if (!fromRect) return null;
  const from = offsetSegment(edgeSegment(fromRect, drag.from.edge), drag.from.edge, 3);
  const toRect = drag.target ? rectById.get(drag.target.monitorId) : undefined;
  const to = drag.target && toRect ? offsetSegment(edgeSegment(toRect, drag.target.edge), drag.target.edge, 3) : null;
  const m = midpoint(from);
  return (
    <g className="desk-link-drag">
      <path className="desk-stroke-accent" strokeWidth={2} d={segmentPath(from)} />
      {to && <path className="desk-stroke-accent" strokeWidth={2} d={segmentPath(to)} />}
      <path
        className="desk-stroke-accent"
        strokeWidth={1.25}
        strokeDasharray="5 4"
        d={`M${m.x} ${m.y} L${drag.x} ${drag.y}`}
      />
    </g>
  );
}

function LinkPlate({
  link,
  at,
  editable,
  onUnlink,
}: {
  link: TopologyConnection;
  at: Point;
  editable: boolean;
  onUnlink: (fromMonitor: string, fromEdge: string) => void;
}) {
  return (
    <div
      className="desk-plate desk-link-plate"
      style={{ left: at.x, top: at.y }}
      onPointerDown={(event) => event.stopPropagation()}
    >
      <span>Link</span>
      {editable && (
        <button type="button" className="desk-link-button" onClick={() => onUnlink(link.fromMonitor, link.fromEdge)}>
          Remove
        </button>
      )}
    </div>
  );
}

/** Where the pointer is and the scale bar, at the bottom left. */
function Readout({ text, scale }: { text: string | null; scale: number | null }) {
  const length = scale === null ? 1000 : scaleBarLength(scale);
  const bar = length * (scale ?? 0);
  return (
    <div className="desk-readout" style={{ left: 20, bottom: 18 }}>
      {text !== null && (
        <div className="desk-readout-line">
          <span className="desk-accent">Pointer</span>
          {'  '}
          {text}
        </div>
      )}
      <div className="desk-scale">
        <svg width={bar + 1} height={8} aria-hidden="true">
          <path
            className="desk-stroke-ink2"
            strokeWidth={1}
            d={`M0.5 0V8 M${bar / 2 + 0.5} 3V8 M${bar + 0.5} 0V8 M0 7.5H${bar + 1}`}
          />
        </svg>
        <span className="desk-scale-caption">{`${length} px`}</span>
      </div>
    </div>
  );
}
