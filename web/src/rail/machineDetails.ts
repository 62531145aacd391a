// What the machine details compute: the custom name a committed field gives,
// a display's size line and the machine's links told from its own side.
import { isolated } from '../foreignText';
import { displayName } from '../helpers';
import type { TopologyConnection, TopologyMachine, TopologyMonitor } from '../records';

export const edgeWords: Record<string, string> = { left: 'left', right: 'right', top: 'top', bottom: 'bottom' };

export interface NameCommit {
  /** The new custom name to save, or none when it does not change. */
  rename: string | null;
  /** What the field shows afterwards. */
  shown: string;
}

/** The outcome of leaving the name field with the given text. */
export function commitName(
  text: string,
  machine: { id: string; name: string },
  names: Record<string, string>,
): NameCommit {
  const trimmed = text.trim();
  const current = Object.prototype.hasOwnProperty.call(names, machine.id) ? names[machine.id] : '';
  const next = trimmed === machine.name ? '' : trimmed;
  return { rename: next !== current ? next : null, shown: trimmed === '' ? machine.name : text };
}

/** "{width} × {height}", with " @{scale}x" above scale 1, or "Not detected". */
export function displaySize(monitor: TopologyMonitor): string {
  if (monitor.absent) return 'Not detected';
  const size = `${monitor.width} × ${monitor.height}`;
  return monitor.scale > 1 ? `${size} @${monitor.scale}x` : size;
}

export interface LinkLine {
  key: string;
  fromMonitor: string;
  fromEdge: string;
  text: string;
}

/** The machine's links in the order of the connections, each told from its own end. */
export function linkLines(
  machine: TopologyMachine,
  machines: TopologyMachine[],
  connections: TopologyConnection[],
  names: Record<string, string>,
): LinkLine[] {
  const own = new Set(machine.monitors.map((d) => d.id));
  const find = (id: string) => {
    for (const m of machines) {
      const display = m.monitors.find((d) => d.id === id);
      if (display) return { machine: m, display };
    }
    return null;
  };
  const lines: LinkLine[] = [];
  for (const c of connections) {
    const fromOwn = own.has(c.fromMonitor);
    if (!fromOwn && !own.has(c.toMonitor)) continue;
    const [ownId, ownEdge, otherId] = fromOwn
      ? [c.fromMonitor, c.fromEdge, c.toMonitor]
      : [c.toMonitor, c.toEdge, c.fromMonitor];
    const ownEnd = find(ownId);
    const otherEnd = find(otherId);
    const edge = Object.prototype.hasOwnProperty.call(edgeWords, ownEdge) ? edgeWords[ownEdge] : ownEdge;
    const otherMachine = otherEnd ? displayName(otherEnd.machine, names) : '';
    lines.push({
      key: `${c.fromMonitor}:${c.fromEdge}`,
      fromMonitor: c.fromMonitor,
      fromEdge: c.fromEdge,
      text:
        `${isolated(ownEnd?.display.name ?? ownId)} ${edge} edge to ` +
        `${isolated(otherMachine)}, ${isolated(otherEnd?.display.name ?? otherId)}`,
    });
  }
  return lines;
}
