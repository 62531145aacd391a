// Repair of the topology answers: the page takes what is usable from an
// answer of the wrong shape instead of refusing it.
import { isRecord } from './helpers';
import type { TopologyConnection, TopologyData, TopologyMachine, TopologyMonitor } from './records';

const edges = new Set(['left', 'right', 'top', 'bottom']);

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function size(value: unknown, fallback: number): number {
  return finite(value) && value > 0 ? value : fallback;
}

function normalizeMonitor(raw: Record<string, unknown>, machineId: string): TopologyMonitor {
  const id = raw.id as string;
  return {
    ...raw,
    id,
    machineId: nonEmptyText(raw.machineId) ? raw.machineId : machineId,
    name: nonEmptyText(raw.name) ? raw.name : id,
    x: finite(raw.x) ? raw.x : 0,
    y: finite(raw.y) ? raw.y : 0,
    width: size(raw.width, 1920),
    height: size(raw.height, 1080),
    scale: size(raw.scale, 1),
  };
}

function normalizeMachine(raw: Record<string, unknown>): TopologyMachine {
  const id = raw.id as string;
  const monitors = Array.isArray(raw.monitors) ? raw.monitors : [];
  return {
    ...raw,
    id,
    name: nonEmptyText(raw.name) ? raw.name : id,
    status: nonEmptyText(raw.status) ? raw.status : 'connected',
    isLocal: raw.isLocal === true,
    monitors: monitors
      .filter((m): m is Record<string, unknown> => isRecord(m) && typeof m.id === 'string')
      .map((m) => normalizeMonitor(m, id)),
  };
}

/** The usable part of a topology answer: machines, displays and the links between known displays. */
export function normalizeTopology(answer: unknown): TopologyData {
  const record = isRecord(answer) ? answer : {};
  const rawMachines = Array.isArray(record.machines) ? record.machines : [];
  const machines = rawMachines
    .filter((m): m is Record<string, unknown> => isRecord(m) && typeof m.id === 'string')
    .map(normalizeMachine);
  const displays = new Set(machines.flatMap((m) => m.monitors.map((d) => d.id)));
  const rawLinks = Array.isArray(record.connections) ? record.connections : [];
  const connections: TopologyConnection[] = rawLinks
    .filter(
      (c): c is Record<string, unknown> =>
        isRecord(c) &&
        typeof c.fromMonitor === 'string' &&
        typeof c.toMonitor === 'string' &&
        displays.has(c.fromMonitor) &&
        displays.has(c.toMonitor) &&
        edges.has(c.fromEdge as string) &&
        edges.has(c.toEdge as string),
    )
    .map((c) => ({
      fromMonitor: c.fromMonitor as string,
      fromEdge: c.fromEdge as string,
      toMonitor: c.toMonitor as string,
      toEdge: c.toEdge as string,
    }));
  return { machines, connections };
}
