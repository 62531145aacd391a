// The summary sentences of the settings groups. A summary that needs a value
// not loaded yet is none, and the group shows "…" for it.
import type { UpdateStatus } from '../update/updateStatus';
import type { ShortcutsInfo } from './shortcuts';

export type Loaded<T> = T | undefined;

export const copyLimits = [
  { mb: 256, label: '256 MB' },
  { mb: 1024, label: '1 GB' },
  { mb: 4096, label: '4 GB' },
  { mb: 16384, label: '16 GB' },
] as const;

/** The sentences joined with one space, or none when one of them is missing. */
export function joinSummary(sentences: Array<string | undefined>): string | undefined {
  if (sentences.some((s) => s === undefined)) return undefined;
  return sentences.join(' ');
}

export function pairedSummary(names: string[]): string {
  if (names.length === 0) return 'No machine is paired yet.';
  if (names.length === 1) return `${names[0]} is paired.`;
  if (names.length === 2) return `${names[0]} and ${names[1]} are paired.`;
  return `${names.length} machines are paired.`;
}

export function startSummary(mode: string, login: Loaded<boolean>, quit: Loaded<string>): string | undefined {
  const loginSentence =
    login === undefined
      ? undefined
      : !login
        ? 'Starts when you open it.'
        : mode === 'idle'
          ? 'Starts at login in the tray.'
          : `Starts at login in the tray, as ${mode}.`;
  const quitSentence =
    quit === undefined
      ? undefined
      : quit === 'runInBackground'
        ? 'The machines stay connected after you quit.'
        : 'Quitting disconnects the machines.';
  return joinSummary([loginSentence, quitSentence]);
}

export function clipboardSummary(clipboard: Loaded<boolean>, files: Loaded<boolean>, limitMb: Loaded<number>) {
  if (clipboard === undefined) return undefined;
  if (!clipboard) return 'The clipboard stays on each machine.';
  if (!files) return 'The clipboard goes along, without files.';
  const offered = copyLimits.find((l) => l.mb === limitMb);
  const limit = offered ? offered.label : limitMb ? `${limitMb} MB` : 'the limit';
  return `The clipboard goes along, with files up to ${limit}.`;
}

export function pointerSummary(apps: Loaded<Array<{ name: string }>>, localName: string): string | undefined {
  if (apps === undefined) return undefined;
  if (apps.length === 0) return 'The pointer stays here while an app hides or confines it. Other apps can be added.';
  const named =
    apps.length === 1
      ? apps[0].name
      : apps.length === 2
        ? `${apps[0].name} or ${apps[1].name}`
        : `one of ${apps.length} apps`;
  return `While ${named} is in front, the pointer stays on ${localName}.`;
}

export function shortcutsSummary(pair: Loaded<ShortcutsInfo | null>): string | undefined {
  if (!pair) return undefined;
  return `${pair.back.label} brings keyboard and mouse back. ${pair.keep.label} keeps them where they are.`;
}

export function updateSummary(
  status: UpdateStatus | null,
  autoInstall: Loaded<boolean>,
  beta: Loaded<boolean>,
): string | undefined {
  if (!status) return undefined;
  if (!status.enabled) return "This build doesn't look for updates.";
  const state = status.installing
    ? 'Installing an update.'
    : status.available
      ? `Velkaro ${status.available[0]} is ready to install.`
      : `Velkaro ${status.currentVersion} is up to date.`;
  const asking =
    autoInstall === undefined
      ? undefined
      : autoInstall
        ? 'Updates install without asking.'
        : "You're asked before an update installs.";
  const summary = joinSummary([state, asking]);
  if (summary !== undefined && status.betaAvailable && beta === true)
    return `${summary} Beta versions come here first.`;
  return summary;
}
