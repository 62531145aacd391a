// Small helpers that the page's components share.

/** Error made by the page itself when a command's time limit passes. */
export class TimeLimitError extends Error {}

function raceTimeLimit<T>(command: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => {
      if (settled) return;
      settled = true;
      reject(new TimeLimitError(message));
    }, ms);
    command.then(
      (value) => {
        if (settled) return; // a late answer is dropped
        settled = true;
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

/**
 * Settles with the command, or fails with "{label} timed out" when the time
 * passes first. The command itself keeps running; its late answer is dropped.
 */
export function withTimeLimit<T>(command: Promise<T>, ms: number, label: string): Promise<T> {
  return raceTimeLimit(command, ms, `${label} timed out`);
}

/** Like withTimeLimit, failing with the text of a background service that did not answer. */
export function withServiceTimeLimit<T>(command: Promise<T>, ms: number): Promise<T> {
  return raceTimeLimit(command, ms, "The background service didn't answer.");
}

/**
 * The reason of a failure as the page's log shows it: the text as received,
 * or "Error: {message}" for an error object that the page made.
 */
export function reasonText(error: unknown): string {
  if (error instanceof Error) return `Error: ${error.message}`;
  if (typeof error === 'string') return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

const byteUnits = ['bytes', 'KB', 'MB', 'GB', 'TB'];

/** A byte count as "1023 bytes", "2 KB", "1.0 MB" and so on. */
export function formatBytes(n: number): string {
  let value = Number.isFinite(n) ? n : 0;
  let unit = 0;
  while (value >= 1024 && unit < byteUnits.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = unit < 2 ? String(Math.round(value)) : value.toFixed(1);
  return `${shown} ${byteUnits[unit]}`;
}

/** The name the user gave the machine when there is one, else its own name. */
export function displayName(machine: { id: string; name: string }, names: Record<string, string>): string {
  const given = Object.prototype.hasOwnProperty.call(names, machine.id) ? names[machine.id] : undefined;
  return typeof given === 'string' && given !== '' ? given : machine.name;
}

/** The host of an address: "[fe80::1]:24900" gives "fe80::1", "host:24900" gives "host". */
export function hostPart(address: string): string {
  const bracketed = /^\[([^\]]+)\](?::\d+)?$/.exec(address);
  if (bracketed) return bracketed[1];
  const colons = address.split(':').length - 1;
  if (colons === 1) return address.slice(0, address.indexOf(':'));
  return address;
}

export const platformNames: Record<string, string> = {
  windows: 'Windows',
  macos: 'macOS',
  linux: 'Linux',
};

/** When a check ran, from Unix seconds: "at 14:05", or "{date} at 14:05" on another day. */
export function formatCheckedAt(unixSeconds: number, now: Date = new Date()): string {
  const when = new Date(unixSeconds * 1000);
  const time = when.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  const sameDay =
    when.getFullYear() === now.getFullYear() && when.getMonth() === now.getMonth() && when.getDate() === now.getDate();
  return sameDay ? `at ${time}` : `${when.toLocaleDateString()} at ${time}`;
}

/** The local time of day, as log entries show it. */
export function timeOfDay(at: Date): string {
  return at.toLocaleTimeString();
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A text member, or none when it is missing or not text. */
export function textOrNone(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}
