// What the desk derives from the layout for its drawing: the displays in
// drawing order, the edges never offered for a link, the sequence whose change
// refits the view, the texts of tooltips, display labels and the pointer
// readout, the pointer trail and the rounding of a dropped machine's move.
import { isolated } from '../foreignText';
import { displayName } from '../helpers';
import type { InputPosition, TopologyMachine, TopologyMonitor } from '../records';
import { touchingEdges } from './geometry';

/** Every display, machines in list order and displays in list order. */
export function allDisplays(machines: readonly TopologyMachine[]): TopologyMonitor[] {
  return machines.flatMap((m) => m.monitors);
}

/** The edges of every machine that face another display of the same machine. */
export function neighbourEdges(machines: readonly TopologyMachine[]): Set<string> {
  const edges = new Set<string>();
  for (const machine of machines) touchingEdges(machine.monitors, 50, edges);
  return edges;
}

/** Each machine's id with its number of displays, as one text: a change of it refits the view. */
export function fitKey(machines: readonly TopologyMachine[]): string {
  return JSON.stringify(machines.map((m) => [m.id, m.monitors.length]));
}

/** A machine that is not this one and is not connected. */
export function isAway(machine: TopologyMachine): boolean {
  return !machine.isLocal && machine.status !== 'connected';
}

export function displayTooltip(display: TopologyMonitor): string {
  return display.absent === true
    ? `${isolated(display.name)}, not detected`
    : `${isolated(display.name)}, ${display.width} × ${display.height}`;
}

/** The second line of a selected machine's display label: its size and scale, or that it is gone. */
export function displayDimensions(display: TopologyMonitor): string {
  if (display.absent === true) return 'Not detected';
  const size = `${display.width} × ${display.height}`;
  return display.scale > 1 ? `${size} @${display.scale}x` : size;
}

/** Where the pointer is, as the readout says it; null when the machine is unknown. */
export function readoutText(
  machines: readonly TopologyMachine[],
  names: Record<string, string>,
  position: InputPosition | null,
): string | null {
  if (!position) return null;
  const machine = machines.find((m) => m.id === position.machineId);
  if (!machine) return null;
  const name = isolated(displayName(machine, names));
  const { x, y } = position;
  const display = machine.monitors.find((d) => d.x <= x && x < d.x + d.width && d.y <= y && y < d.y + d.height);
  if (!display) return `${name} · ${Math.round(x)}, ${Math.round(y)}`;
  return `${name} · ${isolated(display.name)} · ${Math.round(x - display.x)}, ${Math.round(y - display.y)}`;
}

export interface TrailPoint {
  x: number;
  y: number;
  at: number;
}

export const trailMs = 700;

/** The trail without its points that are 700 ms old or older. */
export function pruneTrail(trail: readonly TrailPoint[], now: number): TrailPoint[] {
  return trail.filter((p) => now - p.at < trailMs);
}

/** The opacity of the trail's line from one point to the next, by the age of the later point. */
export function trailOpacity(laterAt: number, now: number): number {
  return 0.85 * (1 - Math.min((now - laterAt) / trailMs, 1));
}

/**
 * A dropped machine's offsets as whole topology pixels, halves upward, or
 * null when both round to 0 and nothing is to be sent.
 */
export function roundedMove(dx: number, dy: number): { dx: number; dy: number } | null {
  // Math.round takes halves upward; adding 0 turns -0 into 0.
  const rx = Math.round(dx) + 0;
  const ry = Math.round(dy) + 0;
  return rx === 0 && ry === 0 ? null : { dx: rx, dy: ry };
}
