// The applications that keep the pointer on this machine, as the page reads
// them, and the merge that keeps the picker's rows in place between polls.
import { isRecord } from '../helpers';

export interface AppInfo {
  id: string;
  name: string;
}

/** The applications of a list; entries that are not applications are left out. */
export function toApps(raw: unknown): AppInfo[] {
  if (!Array.isArray(raw)) return [];
  return raw
    .filter(isRecord)
    .filter((a) => typeof a.id === 'string' && typeof a.name === 'string')
    .map((a) => ({ id: a.id as string, name: a.name as string }));
}

/**
 * The shown list after a new answer: entries still running keep their order
 * and first-seen names, new ones follow in the answer's order. When nothing
 * changed, the shown list itself is returned.
 */
export function mergeRunningApps(shown: AppInfo[] | null, answer: AppInfo[]): AppInfo[] {
  if (shown === null) return answer;
  const running = new Set(answer.map((a) => a.id));
  const kept = shown.filter((a) => running.has(a.id));
  const known = new Set(kept.map((a) => a.id));
  const added: AppInfo[] = [];
  for (const a of answer) {
    if (known.has(a.id)) continue;
    known.add(a.id);
    added.push(a);
  }
  const merged = [...kept, ...added];
  const same =
    merged.length === shown.length && merged.every((a, i) => a.id === shown[i].id && a.name === shown[i].name);
  return same ? shown : merged;
}
