// The page's log: its own failure entries and the daemon's entries, newest first.
import { isRecord, timeOfDay } from './helpers';

export const logLimit = 250;

export interface PageLogEntry {
  id: string;
  timestamp: string;
  level: string;
  source: string;
  message: string;
}

export type PageLogLevel = 'info' | 'warn' | 'error';

/** A new entry made by the page. */
export function pageEntry(level: PageLogLevel, source: string, message: string, now = new Date()): PageLogEntry {
  const random = Math.random().toString(36).slice(2, 10);
  return { id: `${now.getTime()}-${random}`, timestamp: timeOfDay(now), level, source, message };
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
}

/** A page entry from a daemon log record, or none when the record is unusable. */
export function daemonEntry(raw: unknown): PageLogEntry | null {
  if (!isRecord(raw)) return null;
  const id = text(raw.id);
  if (id === '') return null;
  const ms = typeof raw.timestampMs === 'number' && Number.isFinite(raw.timestampMs) ? raw.timestampMs : Date.now();
  const at = new Date(ms);
  return {
    id,
    timestamp: Number.isNaN(at.getTime()) ? timeOfDay(new Date()) : timeOfDay(at),
    level: text(raw.level) || 'info',
    source: text(raw.source),
    message: text(raw.message),
  };
}

/** The list with the entry at the front, an older entry of the same id removed, cut to the limit. */
export function addEntry(logs: PageLogEntry[], entry: PageLogEntry): PageLogEntry[] {
  const rest = logs.filter((e) => e.id !== entry.id);
  return [entry, ...rest].slice(0, logLimit);
}

/** One line of the copied log: "{time}  {level padded to 5}  {source}  {message}". */
export function formatLogLine(entry: PageLogEntry): string {
  return [entry.timestamp, entry.level.padEnd(5, ' '), entry.source, entry.message].join('  ');
}
