// The arithmetic of the copy-progress view: samples, rate and time left.
import { formatBytes, isRecord } from './helpers';
import type { CopyProgress } from './records';

export interface Sample {
  at: number; // seconds on a monotonic clock
  received: number;
}

export const sampleWindowSeconds = 3;

/** The samples after a record that arrived at `now`: older than three seconds are dropped. */
export function addSample(samples: Sample[], now: number, received: number): Sample[] {
  return [...samples, { at: now, received }].filter((s) => now - s.at <= sampleWindowSeconds);
}

/** Bytes per second from the oldest to the newest kept sample; 0 when there is no usable rate. */
export function copyRate(samples: Sample[]): number {
  if (samples.length === 0) return 0;
  const first = samples[0];
  const last = samples[samples.length - 1];
  if (!(last.at > first.at)) return 0;
  const rate = (last.received - first.received) / (last.at - first.at);
  return rate > 0 && Number.isFinite(rate) ? rate : 0;
}

export function formatTimeLeft(seconds: number): string {
  if (seconds < 60) return `${Math.max(1, Math.round(seconds))} s left`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min left`;
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min left`;
}

export function hasArrived(progress: CopyProgress): boolean {
  return progress.received >= progress.total;
}

export function copyFraction(progress: CopyProgress): number {
  return progress.total > 0 ? Math.min(1, progress.received / progress.total) : 0;
}

export function copyDetails(progress: CopyProgress, rate: number): string {
  if (hasArrived(progress)) return `${formatBytes(progress.total)} · arrived`;
  const parts = [`${formatBytes(progress.received)} of ${formatBytes(progress.total)}`];
  if (rate > 0) {
    parts.push(`${formatBytes(rate)}/s`);
    parts.push(formatTimeLeft((progress.total - progress.received) / rate));
  }
  return parts.join(' · ');
}

function bytes(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null;
}

/** A copy-progress payload, or none when its shape is wrong. */
export function toCopyProgress(raw: unknown): CopyProgress | null {
  if (!isRecord(raw)) return null;
  const received = bytes(raw.received);
  const total = bytes(raw.total);
  if (received === null || total === null) return null;
  return { name: typeof raw.name === 'string' ? raw.name : '', received, total };
}
