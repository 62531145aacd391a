// The settings page, its shortcut editor and the rail's update notice in
// Chromium against the stand-in shell.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { shotsDir, type PageOptions } from '../support/browser';
import { callsOf, clientStatus, emit, idleStatus, usePages } from '../support/pages';

const openLoaded = usePages();

const back = { key: 41, modifiers: ['ctrl', 'alt'], label: 'Ctrl+Alt+Esc' };
const keep = { key: 41, modifiers: ['ctrl', 'alt', 'shift'], label: 'Ctrl+Alt+Shift+Esc' };
const daemonMode = {
  isServer: false,
  isIdle: true,
  autoAcceptConnections: false,
  shareClipboard: true,
  shareFiles: true,
  imageFiles: true,
  copyLimitMb: 1024,
  keepNetworkAwake: false,
  inputEnabled: true,
  pointerApps: [],
  shortcuts: { back, keep },
};
const updateStatus = {
  currentVersion: '1.4.0',
  enabled: true,
  betaAvailable: true,
  checking: false,
  installing: false,
  available: null,
  lastChecked: null,
  error: null,
  support: 'supported',
  downloadUrl: null,
};

/** The main window with the settings page open. */
async function openSettings(options: PageOptions = {}) {
  const opened = await openLoaded(options);
  await opened.page.getByRole('button', { name: 'Settings', exact: true }).click();
  await opened.page.getByRole('region', { name: 'Settings' }).waitFor();
  return opened;
}

const group = (page: Page, title: string) =>
  page.locator('.settings-group', { has: page.getByRole('heading', { name: title, exact: true }) });
const summary = (page: Page, title: string) => group(page, title).locator('.settings-summary').textContent();
const groupTitles = (page: Page) => page.locator('.settings-group-title').allTextContents();
const toggle = (page: Page, label: string) => page.getByRole('switch', { name: label, exact: true });

describe('settings page', () => {
  it('gives up on get_daemon_mode after 3 s, with the error under the pairing choice and the clipboard', async () => {
    const { page } = await openSettings({
      answers: { get_daemon_status: { ok: idleStatus }, get_daemon_mode: { never: true } },
    });
    const error = "Error: The background service didn't answer.";
    await page.clock.runFor(2900);
    expect(await page.getByText(error).count()).toBe(0);
    await page.clock.runFor(100);
    await expect.poll(() => page.getByText(error).count()).toBe(2);
    expect(await group(page, 'Pairing').locator('.desk-error').textContent()).toBe(error);
    expect(await group(page, 'Clipboard and files').locator('.desk-error').first().textContent()).toBe(error);
    for (const title of ['Pairing', 'Clipboard and files', 'Keeping the pointer', 'Network', 'Shortcuts'])
      expect(await summary(page, title)).toBe('…');
    expect(await toggle(page, 'Share the clipboard').isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Add an app' }).isDisabled()).toBe(true);
    const keys = page.locator('.settings-keys');
    expect(await keys.evaluateAll((all) => all.map((k) => (k as HTMLButtonElement).disabled))).toEqual([true, true]);
    expect(await summary(page, 'Start and quit')).toBe('Starts when you open it. Quitting disconnects the machines.');
  });

  it('takes a failed change back with its text under the row; a clipboard turned off disables the file rows', async () => {
    const { page } = await openSettings({
      answers: {
        get_daemon_status: { ok: idleStatus },
        get_daemon_mode: { ok: { ...daemonMode, copyLimitMb: 300 } },
        set_clipboard_sharing: { sequence: [{ error: "The background service isn't running." }, { ok: null }] },
        set_copy_limit: { ok: null },
      },
    });
    const clipboard = toggle(page, 'Share the clipboard');
    const clipboardGroup = group(page, 'Clipboard and files');
    await expect.poll(() => clipboard.getAttribute('aria-checked')).toBe('true');
    expect(await summary(page, 'Clipboard and files')).toBe('The clipboard goes along, with files up to 300 MB.');
    expect(await clipboardGroup.getByRole('radio', { checked: true }).count()).toBe(0);

    await clipboard.click();
    await expect
      .poll(() => clipboardGroup.locator('.desk-error').textContent())
      .toBe("The background service isn't running.");
    expect(await clipboard.getAttribute('aria-checked')).toBe('true');
    expect(await callsOf(page, 'set_clipboard_sharing')).toEqual([{ enabled: false }]);

    await clipboard.click();
    await expect.poll(() => clipboard.getAttribute('aria-checked')).toBe('false');
    expect(await clipboardGroup.locator('.desk-error').count()).toBe(0);
    expect(await summary(page, 'Clipboard and files')).toBe('The clipboard stays on each machine.');
    expect(await toggle(page, 'Files and folders too').isDisabled()).toBe(true);
    expect(await toggle(page, 'Files and folders too').getAttribute('aria-checked')).toBe('true');
    expect(await toggle(page, 'Images paste as files too').isDisabled()).toBe(true);
    expect(await clipboardGroup.getByRole('radio', { name: '4 GB' }).isDisabled()).toBe(true);

    await clipboard.click();
    await clipboardGroup.getByRole('radio', { name: '4 GB' }).click();
    await clipboardGroup.getByRole('radio', { name: '4 GB' }).click(); // already chosen: nothing more is sent
    expect(await callsOf(page, 'set_copy_limit')).toEqual([{ mb: 4096 }]);
    expect(await summary(page, 'Clipboard and files')).toBe('The clipboard goes along, with files up to 4 GB.');
  });

  it.each([
    [
      'client',
      clientStatus,
      ['Start and quit', 'Clipboard and files', 'Keeping the pointer', 'Network', 'Updates', 'Notices'],
    ],
    [
      'server',
      { ...idleStatus, isIdle: false, isServer: true },
      ['Start and quit', 'Pairing', 'Clipboard and files', 'Keeping the pointer', 'Shortcuts', 'Updates', 'Notices'],
    ],
    [
      'idle',
      idleStatus,
      [
        'Start and quit',
        'Pairing',
        'Clipboard and files',
        'Keeping the pointer',
        'Shortcuts',
        'Network',
        'Updates',
        'Notices',
      ],
    ],
  ])('shows the groups of the %s role', async (_, status, titles) => {
    const { page } = await openSettings({ answers: { get_daemon_status: { ok: status } } });
    await expect.poll(() => groupTitles(page)).toEqual(titles);
  });

  it('leaves out the shortcuts of a daemon that has none', async () => {
    const { page } = await openSettings({
      answers: { get_daemon_status: { ok: idleStatus }, get_daemon_mode: { ok: { ...daemonMode, shortcuts: null } } },
    });
    await expect.poll(() => summary(page, 'Network')).toBe('Wi-Fi may doze between mouse moves to save battery.');
    expect(await groupTitles(page)).not.toContain('Shortcuts');
  });

  it('lists paired machines, leaves an unpaired client uncounted and forgets an absent machine', async () => {
    const { page } = await openSettings({
      answers: {
        get_daemon_status: {
          ok: {
            ...idleStatus,
            isIdle: false,
            isServer: true,
            connectedPeers: [{ id: 'laptop', address: '10.0.0.3:5000', code: '', encryption: '', paired: false }],
          },
        },
        set_auto_accept: { ok: 'Auto-accept enabled' },
      },
    });
    const pairing = group(page, 'Pairing');
    await expect
      .poll(() => summary(page, 'Pairing'))
      .toBe("You're asked about each new machine. \u2068studio\u2069 is paired.");
    expect(await pairing.locator('.settings-list .desk-row').allInnerTexts()).toEqual([
      'Laptop\nconnected, not paired',
      'studio\nnot connected\nForget',
    ]);
    await pairing.getByRole('radio', { name: /Ask me/ }).click();
    expect(await callsOf(page, 'set_auto_accept')).toEqual([]);
    await pairing.getByRole('radio', { name: /Accept every machine/ }).click();
    expect(await callsOf(page, 'set_auto_accept')).toEqual([{ enabled: true }]);
    expect(await summary(page, 'Pairing')).toBe(
      'Every machine on this network is accepted. \u2068studio\u2069 is paired.',
    );
    await pairing.getByRole('button', { name: 'Forget' }).click();
    expect(await callsOf(page, 'forget_machine')).toEqual([{ machineId: 'studio' }]);
  });

  it('polls the running apps every 2 s while the picker is open and keeps its rows in place', async () => {
    const arena = { id: 'c:\\games\\arena.exe', name: 'Arena' };
    const cad = { id: 'c:\\cad\\cad.exe', name: 'CAD <b>Pro</b>' };
    const term = { id: '/usr/bin/term', name: 'Terminal' };
    const { page } = await openSettings({
      answers: {
        get_daemon_mode: { ok: { ...daemonMode, pointerApps: [arena] } },
        get_running_apps: {
          sequence: [
            { ok: [arena, cad, term] },
            { ok: [term, { ...cad, name: 'CAD renamed' }, arena] },
            { error: 'Could not list the applications: denied' },
            { ok: [term] },
          ],
        },
        set_pointer_apps: { ok: null },
      },
    });
    const pointer = group(page, 'Keeping the pointer');
    await expect
      .poll(() => summary(page, 'Keeping the pointer'))
      .toBe('While Arena is in front, the pointer stays on desk-pc.');
    await pointer.getByRole('button', { name: 'Add an app' }).click();
    const picked = () =>
      pointer.locator('.settings-list').last().locator('.desk-row .desk-stack > span:first-child').allTextContents();
    await expect.poll(picked).toEqual(['CAD <b>Pro</b>', 'Terminal']);
    await page.clock.runFor(2000);
    expect(await picked()).toEqual(['CAD <b>Pro</b>', 'Terminal']);
    await page.clock.runFor(2000);
    await expect
      .poll(() => pointer.locator('.desk-error').textContent())
      .toBe('Could not list the applications: denied');
    expect(await picked()).toEqual(['CAD <b>Pro</b>', 'Terminal']);
    await page.clock.runFor(2000);
    await expect.poll(picked).toEqual(['Terminal']);
    expect(await callsOf(page, 'get_running_apps')).toHaveLength(4);

    await pointer.getByRole('button', { name: 'Add', exact: true }).click();
    expect(await callsOf(page, 'set_pointer_apps')).toEqual([{ apps: [arena, term] }]);
    expect(await summary(page, 'Keeping the pointer')).toBe(
      'While Arena or Terminal is in front, the pointer stays on desk-pc.',
    );
    await pointer.getByRole('button', { name: 'Done' }).click();
    await page.clock.runFor(6000);
    expect(await callsOf(page, 'get_running_apps')).toHaveLength(4);
    expect(await page.locator('b').count()).toBe(0);
  });

  it('offers the update with its notes as text, checks on request, and has no rows without updates', async () => {
    const notes = '  # Fixes\n- <script>window.__ranInjected = true</script>\n- **bold** stays plain  \n';
    const { page } = await openSettings({
      answers: {
        get_update_status: { ok: { ...updateStatus, lastChecked: 1768471200 } },
        check_for_update: { ok: { ...updateStatus, lastChecked: 1768471500, available: ['1.5.0', notes] } },
        get_beta_updates: { ok: true },
        install_update: { error: 'No update to install' },
      },
    });
    const updates = group(page, 'Updates');
    await expect.poll(() => summary(page, 'Updates')).toBe(
      "Velkaro 1.4.0 is up to date. You're asked before an update installs. Beta versions come here first.",
    );
    expect(await updates.locator('.desk-row .desk-meta').first().textContent()).toBe('Checked at 10:00');
    await updates.getByRole('button', { name: 'Check now' }).click();
    await expect.poll(() => summary(page, 'Updates')).toBe(
      "Velkaro 1.5.0 is ready to install. You're asked before an update installs. Beta versions come here first.",
    );
    expect(await updates.locator('.desk-notes').innerText()).toBe(notes.trim());
    expect(await page.evaluate(() => (window as { __ranInjected?: boolean }).__ranInjected)).toBeUndefined();
    await updates.getByRole('button', { name: 'Install and restart' }).click();
    await expect
      .poll(() => updates.locator('.desk-stack > .desk-error').first().textContent())
      .toBe('No update to install');

    await emit(page, 'update-status', { ...updateStatus, enabled: false });
    await expect.poll(() => summary(page, 'Updates')).toBe("This build doesn't look for updates.");
    expect(await updates.getByRole('switch').count()).toBe(0);
    expect(await updates.getByRole('button').count()).toBe(0);
  });
});

describe('shortcut editor', () => {
  const keysOf = (page: Page, label: string) => page.getByRole('button', { name: new RegExp(`^${label}: `) });

  it('captures Control+Alt+Escape without leaving the page, and F12 without the developer tools', async () => {
    const { page } = await openSettings({
      answers: {
        set_shortcuts: {
          sequence: [
            { ok: { back: { ...back, label: 'Ctrl+Alt+Esc (new)' }, keep } },
            { ok: { back, keep: { key: 69, modifiers: ['ctrl'], label: 'Ctrl+F12' } } },
          ],
        },
      },
    });
    const backKeys = keysOf(page, 'Bring keyboard and mouse back');
    await expect.poll(() => backKeys.textContent()).toBe('Ctrl+Alt+Esc');
    await backKeys.click();
    expect(await backKeys.textContent()).toBe('Press the keys');
    expect(await backKeys.getAttribute('aria-label')).toBe('Bring keyboard and mouse back: press the keys');
    await page.keyboard.down('Control');
    await page.keyboard.down('Alt');
    expect(await backKeys.textContent()).toBe('Press the keys');
    await page.keyboard.press('Escape');
    await page.keyboard.up('Alt');
    await page.keyboard.up('Control');
    await expect.poll(() => backKeys.textContent()).toBe('Ctrl+Alt+Esc (new)');
    expect(await callsOf(page, 'set_shortcuts')).toEqual([
      { back: { key: 41, modifiers: ['ctrl', 'alt'], label: '' }, keep },
    ]);
    expect(await page.getByRole('region', { name: 'Settings' }).count()).toBe(1);
    expect(await summary(page, 'Shortcuts')).toBe(
      'Ctrl+Alt+Esc (new) brings keyboard and mouse back. Ctrl+Alt+Shift+Esc keeps them where they are.',
    );
    // The page runs on Linux here, whose rules read as they do on Windows.
    expect(await group(page, 'Shortcuts').getByText('with Ctrl, Alt, Shift or Win.').count()).toBe(1);

    const keepKeys = keysOf(page, 'Keep them where they are');
    await keepKeys.click();
    await page.keyboard.down('Control');
    await page.keyboard.press('F12');
    await page.keyboard.up('Control');
    await expect.poll(() => keepKeys.textContent()).toBe('Ctrl+F12');
    expect((await callsOf(page, 'set_shortcuts'))[1]).toEqual({
      back: { ...back, label: 'Ctrl+Alt+Esc (new)' },
      keep: { key: 69, modifiers: ['ctrl'], label: '' },
    });
    expect(await callsOf(page, 'open_devtools')).toEqual([]);
    // Released, F12 is the developer tools' key again.
    await page.keyboard.press('F12');
    expect(await callsOf(page, 'open_devtools')).toHaveLength(1);
  });

  it('sends key 0 for a letter and shows the refusal; clicked twice it sends nothing; Default sends it', async () => {
    const refusal = 'A shortcut ends in a key that types nothing, such as Esc or F5.';
    const { page } = await openSettings({
      answers: {
        get_daemon_mode: {
          ok: { ...daemonMode, shortcuts: { back: { key: 71, modifiers: [], label: 'Scroll Lock' }, keep } },
        },
        set_shortcuts: {
          sequence: [{ error: refusal }, { ok: { back: { ...back, label: 'Ctrl+Alt+Esc' }, keep } }],
        },
      },
    });
    const backKeys = keysOf(page, 'Bring keyboard and mouse back');
    const row = page.locator('.desk-stack', { has: backKeys });
    await expect.poll(() => backKeys.textContent()).toBe('Scroll Lock');
    await backKeys.click();
    await backKeys.click();
    expect(await backKeys.textContent()).toBe('Scroll Lock');
    expect(await callsOf(page, 'set_shortcuts')).toEqual([]);

    await backKeys.click();
    await page.keyboard.press('Shift+KeyA');
    await expect.poll(() => row.locator('.desk-error').textContent()).toBe(refusal);
    expect(await callsOf(page, 'set_shortcuts')).toEqual([{ back: { key: 0, modifiers: ['shift'], label: '' }, keep }]);
    expect(await backKeys.textContent()).toBe('Scroll Lock');

    await row.getByRole('button', { name: 'Default' }).click();
    await expect.poll(() => backKeys.textContent()).toBe('Ctrl+Alt+Esc');
    expect((await callsOf(page, 'set_shortcuts'))[1]).toEqual({
      back: { key: 41, modifiers: ['ctrl', 'alt'], label: '' },
      keep,
    });
    expect(await row.locator('.desk-error').count()).toBe(0);
    expect(await row.getByRole('button', { name: 'Default' }).count()).toBe(0);
    // The default in another order of modifiers is still the default.
    expect(await page.getByRole('button', { name: 'Default' }).count()).toBe(0);
  });
});

describe('update notice', () => {
  const notice = (page: Page) => page.getByRole('navigation', { name: 'Machines' }).locator('.rail-notice');

  it.each([
    [
      'a withdrawn version without an offer',
      { support: 'withdrawn' },
      ['Velkaro 1.4.0 has been withdrawn and no longer shares the keyboard and mouse. Install a newer version to go on.'],
      [],
    ],
    [
      'a required update that failed, with an offer',
      { support: 'updateRequired', error: 'The download failed', available: ['1.6.0', null], downloadUrl: 'https://x' },
      ['Velkaro 1.4.0 is no longer supported. Install Velkaro 1.6.0 to go on.', 'The download failed'],
      ['Download', 'Try again'],
    ],
    [
      '2.0.0 offered to 1.4.0',
      { available: ['2.0.0', 'notes'] },
      ['Velkaro 2.0.0 is out. Settings > Updates has its release notes.'],
      ['Install and restart'],
    ],
    [
      'an install under way',
      { support: 'withdrawn', installing: true, available: ['1.6.0', null], downloadUrl: 'https://x' },
      [
        'Velkaro 1.4.0 has been withdrawn and no longer shares the keyboard and mouse. Install Velkaro 1.6.0 to go on.',
        'Installing. Velkaro restarts in a moment.',
      ],
      [],
    ],
  ])('%s', async (_, change, lines, buttons) => {
    const { page } = await openLoaded({ answers: { get_update_status: { ok: { ...updateStatus, ...change } } } });
    await expect.poll(() => notice(page).locator('span').allTextContents()).toEqual(lines);
    expect(await notice(page).getByRole('button').allTextContents()).toEqual(buttons);
  });

  it('shows nothing for a minor offer or a required update without a failure, and follows the events', async () => {
    const { page } = await openLoaded({
      answers: {
        get_update_status: { ok: { ...updateStatus, available: ['1.5.0', null] } },
        open_download_page: { error: 'No download page is known' },
        install_update: { error: 'No update to install' },
      },
    });
    await page.clock.runFor(100);
    expect(await notice(page).count()).toBe(0);
    await emit(page, 'update-status', { ...updateStatus, support: 'updateRequired' });
    await page.clock.runFor(100);
    expect(await notice(page).count()).toBe(0);
    await emit(page, 'update-status', {
      ...updateStatus,
      support: 'withdrawn',
      available: 'not a pair',
      downloadUrl: 'https://x',
    });
    await notice(page).waitFor();
    await notice(page).getByRole('button', { name: 'Download' }).click();
    await expect.poll(() => notice(page).locator('.desk-meta').textContent()).toBe('No download page is known');
    expect(await callsOf(page, 'open_download_page')).toHaveLength(1);
    await emit(page, 'update-status', { ...updateStatus });
    await expect.poll(() => notice(page).count()).toBe(0);
  });
});

describe('settings screenshots', () => {
  // One test per scheme: the four page loads and screenshots of both schemes
  // took most of one test's time limit on two busy cores.
  for (const colorScheme of ['light', 'dark'] as const) {
    it(`saves the settings page at 1200 and 900 pixels, in two columns and in one, in the ${colorScheme} scheme`, async () => {
      mkdirSync(shotsDir, { recursive: true });
      for (const [width, height, columns] of [
        [1200, 800, 2],
        [900, 600, 1],
      ]) {
        const { page } = await openSettings({
          colorScheme,
          viewport: { width, height },
          answers: { get_daemon_status: { ok: idleStatus }, get_daemon_mode: { ok: daemonMode } },
        });
        await expect.poll(() => summary(page, 'Shortcuts')).not.toBe('…');
        const lefts = await page.locator('.settings-group').evaluateAll((groups) => [
          ...new Set(groups.map((g) => Math.round(g.getBoundingClientRect().left))),
        ]);
        expect(lefts).toHaveLength(columns);
        await page.evaluate(() => document.fonts.ready.then(() => undefined));
        await page.screenshot({ path: join(shotsDir, `settings-${width}x${height}-${colorScheme}.png`) });
      }
    });
  }
});

describe("a daemon's own record", () => {
  // The status line that the daemon's status writer makes for a server with
  // files up to 4 GB, one pointer app and the default shortcuts.
  const written =
    '{"isRunning":true,"version":"0.9.6","isServer":true,"isIdle":false,"resumableRole":"server",' +
    '"machineName":"alpha","listeningPort":24900,"autoAcceptConnections":false,"shareClipboard":true,' +
    '"shareFiles":true,"imageFiles":true,"copyLimitMb":4096,"keepNetworkAwake":false,"inputEnabled":false,' +
    '"inputTransferred":true,"connectedServer":null,"connectedPeers":[],"pairingCode":null,' +
    '"legacyPairingCode":false,"awaitingApproval":false,"serverKeyChanged":null,"pendingRequests":[],' +
    '"discoveredServers":[],"localMonitors":[{"id":"m1","name":"One","x":-10,"y":0,"width":1920,"height":1080,' +
    '"scale":1.5}],"pointerApps":[{"id":"/bin/x","name":"X"}],"shortcuts":{"back":{"key":41,' +
    '"modifiers":["ctrl","alt"],"label":"Ctrl+Alt+Esc"},"keep":{"key":41,"modifiers":["ctrl","alt","shift"],' +
    '"label":"Ctrl+Alt+Shift+Esc"}}}';

  it('shows its values on the settings page', async () => {
    const record = JSON.parse(written);
    const { page } = await openSettings({
      answers: { get_daemon_status: { ok: record }, get_daemon_mode: { ok: record } },
    });
    await expect.poll(() => summary(page, 'Clipboard and files')).toBe(
      'The clipboard goes along, with files up to 4 GB.',
    );
    expect(await summary(page, 'Pairing')).toBe(
      "You're asked about each new machine. \u2068Laptop\u2069 and \u2068studio\u2069 are paired.",
    );
    expect(await summary(page, 'Keeping the pointer')).toBe('While X is in front, the pointer stays on desk-pc.');
    expect(await summary(page, 'Shortcuts')).toBe(
      'Ctrl+Alt+Esc brings keyboard and mouse back. Ctrl+Alt+Shift+Esc keeps them where they are.',
    );
    expect(await toggle(page, 'Images paste as files too').getAttribute('aria-checked')).toBe('true');
    expect(await page.getByRole('radio', { name: '4 GB' }).getAttribute('aria-checked')).toBe('true');
    expect(await groupTitles(page)).not.toContain('Network');
  });
});
