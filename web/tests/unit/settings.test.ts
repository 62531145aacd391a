import { describe, expect, it } from 'vitest';
import { mergeRunningApps, toApps } from '../../src/settings/pointerApps';
import {
  keyCodeOf,
  modifiersOf,
  sameShortcut,
  shortcutKeyCodes,
  toShortcuts,
} from '../../src/settings/shortcuts';
import {
  clipboardSummary,
  joinSummary,
  pairedSummary,
  pointerSummary,
  startSummary,
  updateSummary,
} from '../../src/settings/summaries';
import { toUpdateStatus } from '../../src/update/updateStatus';

describe('summaries', () => {
  it('joins sentences only when every one is known', () => {
    expect(joinSummary(['A.', 'B.'])).toBe('A. B.');
    expect(joinSummary(['A.', undefined])).toBeUndefined();
  });

  it.each([
    [[], 'No machine is paired yet.'],
    [['lap'], 'lap is paired.'],
    [['lap', 'studio'], 'lap and studio are paired.'],
    [['a', 'b', 'c'], '3 machines are paired.'],
  ])('names the paired machines %j', (names, text) => {
    expect(pairedSummary(names)).toBe(text);
  });

  it.each([
    ['idle', true, 'shutdownWithApp', 'Starts at login in the tray. Quitting disconnects the machines.'],
    [
      'server',
      true,
      'runInBackground',
      'Starts at login in the tray, as server. The machines stay connected after you quit.',
    ],
    ['client', false, 'shutdownWithApp', 'Starts when you open it. Quitting disconnects the machines.'],
    ['idle', undefined, 'shutdownWithApp', undefined],
  ])('start and quit in the %s role, log-in start %s, %s', (mode, login, quit, text) => {
    expect(startSummary(mode, login, quit)).toBe(text);
  });

  it.each([
    [undefined, true, 1024, undefined],
    [false, true, 1024, 'The clipboard stays on each machine.'],
    [true, false, 1024, 'The clipboard goes along, without files.'],
    [true, true, 1024, 'The clipboard goes along, with files up to 1 GB.'],
    [true, true, 300, 'The clipboard goes along, with files up to 300 MB.'],
    [true, true, 0, 'The clipboard goes along, with files up to the limit.'],
  ])('clipboard %s, files %s, limit %s', (clipboard, files, limit, text) => {
    expect(clipboardSummary(clipboard, files, limit)).toBe(text);
  });

  it.each([
    [[], 'The pointer stays here while an app hides or confines it. Other apps can be added.'],
    [[{ name: 'Arena' }], 'While Arena is in front, the pointer stays on pc.'],
    [[{ name: 'Arena' }, { name: 'CAD' }], 'While Arena or CAD is in front, the pointer stays on pc.'],
    [[{ name: 'a' }, { name: 'b' }, { name: 'c' }], 'While one of 3 apps is in front, the pointer stays on pc.'],
  ])('pointer apps %j', (apps, text) => {
    expect(pointerSummary(apps, 'pc')).toBe(text);
  });

  const status = toUpdateStatus({ currentVersion: '1.4.0', enabled: true, betaAvailable: true })!;
  it.each([
    ['a build without updates', { ...status, enabled: false }, true, true, "This build doesn't look for updates."],
    [
      'up to date, asked first',
      status,
      false,
      false,
      "Velkaro 1.4.0 is up to date. You're asked before an update installs.",
    ],
    [
      'an offer, beta on',
      { ...status, available: ['1.5.0', null] as [string, null] },
      true,
      true,
      'Velkaro 1.5.0 is ready to install. Updates install without asking. Beta versions come here first.',
    ],
    ['installing, asking unknown', { ...status, installing: true }, undefined, true, undefined],
  ])('updates: %s', (_, s, autoInstall, beta, text) => {
    expect(updateSummary(s, autoInstall, beta)).toBe(text);
  });
});

describe('shortcut keys', () => {
  it.each([
    ['Escape', 41],
    ['ScrollLock', 71],
    ['Help', 73],
    ['Insert', 73],
    ['ArrowUp', 82],
    ['F1', 58],
    ['F12', 69],
    ['F13', 104],
    ['F24', 115],
    ['KeyA', 0],
    ['Enter', 0],
    ['constructor', 0],
  ])('%s gives %i', (code, key) => {
    expect(keyCodeOf(code)).toBe(key);
  });

  it('has no code for F25 and none for the modifiers themselves', () => {
    expect(Object.keys(shortcutKeyCodes)).toHaveLength(13 + 24);
    expect(keyCodeOf('F25')).toBe(0);
    expect(keyCodeOf('ControlLeft')).toBe(0);
  });

  it('lists held modifiers in a fixed order', () => {
    expect(modifiersOf({ ctrlKey: true, altKey: true, shiftKey: true, metaKey: true })).toEqual([
      'ctrl',
      'alt',
      'shift',
      'meta',
    ]);
    expect(modifiersOf({ ctrlKey: false, altKey: false, shiftKey: true, metaKey: true })).toEqual(['shift', 'meta']);
  });

  it.each([
    [['ctrl', 'alt'], ['alt', 'ctrl'], true],
    [['ctrl', 'alt'], ['ctrl', 'alt', 'shift'], false],
    [['ctrl', 'ctrl'], ['ctrl', 'alt'], false],
  ])('%j and %j are the same: %s', (a, b, same) => {
    expect(sameShortcut({ key: 41, modifiers: a, label: 'x' }, { key: 41, modifiers: b, label: '' })).toBe(same);
  });

  it('reads a pair, and none from null or a broken pair', () => {
    const back = { key: 41, modifiers: ['ctrl', 'alt', 7], label: 'Ctrl+Alt+Esc' };
    expect(toShortcuts({ back, keep: { key: 71, modifiers: null } })).toEqual({
      back: { key: 41, modifiers: ['ctrl', 'alt'], label: 'Ctrl+Alt+Esc' },
      keep: { key: 71, modifiers: [], label: '' },
    });
    expect(toShortcuts(null)).toBeNull();
    expect(toShortcuts({ back, keep: { key: 70000, modifiers: [] } })).toBeNull();
  });
});

describe('running applications', () => {
  const a = { id: 'a.exe', name: 'A' };
  const b = { id: 'b.exe', name: 'B' };
  const c = { id: 'c.exe', name: 'C' };

  it('takes the first answer and keeps the shown list itself when nothing changed', () => {
    const first = mergeRunningApps(null, [a, b]);
    expect(first).toEqual([a, b]);
    expect(mergeRunningApps(first, [b, a])).toBe(first);
  });

  it('keeps places and first-seen names, drops closed apps and appends new ones', () => {
    expect(mergeRunningApps([a, b, c], [{ id: 'c.exe', name: 'C renamed' }, { id: 'd.exe', name: 'D' }, a])).toEqual([
      a,
      c,
      { id: 'd.exe', name: 'D' },
    ]);
  });

  it('reads only entries with a text id and name', () => {
    expect(toApps([a, { id: 5, name: 'x' }, null, 'b', { id: 'e' }])).toEqual([a]);
    expect(toApps({ 0: a })).toEqual([]);
  });
});
