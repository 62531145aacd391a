// The page in Chromium against the stand-in shell: start-up, the poll, the
// log, hostile text, keys, context menus, the copy-progress view and the theme.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { clockStart, launchChromium, openPage, servePage, shotsDir, type PageOptions } from '../support/browser';

interface StandIn {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  menusShown: unknown[][];
  answer(cmd: string, spec: unknown): void;
  release(key: string, spec: unknown): void;
  emit(event: string, payload?: unknown): void;
  emitText(event: string, text: unknown): void;
  callsOf(cmd: string): Array<Record<string, unknown>>;
  subscribed(event: string): number;
  chooseMenuItem(text: string): void;
}

declare global {
  interface Window {
    __standIn: StandIn;
    __ranInjected?: boolean;
  }
}

let browser: Browser;
let server: { url: string; close: () => Promise<void> };
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  server = await servePage();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

afterEach(async () => {
  while (contexts.length) await contexts.pop()!.close();
});

async function open(options: PageOptions = {}) {
  const opened = await openPage(browser, server.url, options);
  contexts.push(opened.context);
  return opened;
}

/** Opens the main window and lets the start-up load finish. */
async function openLoaded(options: PageOptions = {}) {
  const opened = await open(options);
  await opened.page.clock.runFor(10);
  await opened.page.locator('.desk-window').waitFor();
  return opened;
}

const calls = (page: Page, cmd: string) => page.evaluate((c) => window.__standIn.callsOf(c).length, cmd);

async function openDiagnostics(page: Page) {
  await page.getByRole('button', { name: 'Diagnostics', exact: true }).click();
  await page.getByRole('log', { name: 'Log' }).waitFor();
}

const logMessages = (page: Page) => page.locator('.desk-log-entry .message').allTextContents();

function messagesLike(messages: string[], text: string) {
  return messages.filter((m) => m.includes(text));
}

describe('start-up and daemon sync', () => {
  it('tries refresh_monitors after 1.5 s and shows "Detecting displays…" until it answers', async () => {
    const { page } = await open({
      answers: { sync_with_daemon: { never: true }, refresh_monitors: { held: 'refresh' } },
    });
    const loading = page.locator('.desk-loading');
    await expect.poll(() => loading.textContent()).toBe('Detecting displays…');
    await page.clock.runFor(1400);
    expect(await calls(page, 'refresh_monitors')).toBe(0);
    await page.clock.runFor(100);
    await expect.poll(() => calls(page, 'refresh_monitors')).toBe(1);
    await page.clock.runFor(20000);
    expect(await loading.textContent()).toBe('Detecting displays…');

    await page.evaluate(() => {
      const f = (window as unknown as { __standInFixtures: { topology: unknown } }).__standInFixtures;
      window.__standIn.release('refresh', { ok: f.topology });
    });
    await page.locator('.desk-window').waitFor();
    expect(await page.locator('.desk-group-label').count()).toBe(3);
  });

  it('logs one outage and one recovery however many polls fail', async () => {
    const { page } = await openLoaded();
    await page.evaluate(() =>
      window.__standIn.answer('sync_with_daemon', { error: "The background service isn't running." }),
    );
    await page.clock.runFor(60000);
    await page.evaluate(() => window.__standIn.answer('get_daemon_status', { never: true }));
    await page.evaluate(() => {
      const f = (window as unknown as { __standInFixtures: { topology: unknown } }).__standInFixtures;
      window.__standIn.answer('sync_with_daemon', { ok: f.topology });
    });
    await page.clock.runFor(6000); // status polls now time out: still the same outage
    await page.evaluate(() => {
      const f = (window as unknown as { __standInFixtures: { status: unknown } }).__standInFixtures;
      window.__standIn.answer('get_daemon_status', { ok: f.status });
    });
    await page.clock.runFor(6000);
    await openDiagnostics(page);
    const messages = await logMessages(page);
    expect(messagesLike(messages, 'Daemon IPC unavailable')).toEqual([
      "warnDaemon IPC unavailable: The background service isn't running.",
    ]);
    expect(messagesLike(messages, 'Daemon IPC restored')).toEqual(['Daemon IPC restored']);
    expect(await calls(page, 'sync_with_daemon')).toBeGreaterThan(30);
  });

  it('keeps the newest 250 log entries and moves a repeated daemon entry to the front', async () => {
    const { page } = await openLoaded({ answers: { get_daemon_logs: { ok: [] } } });
    await page.evaluate(() => {
      for (let i = 1; i <= 300; i++) {
        window.__standIn.emit('daemon-log', {
          id: `e${i}`,
          timestampMs: Date.now(),
          level: 'info',
          source: 'Daemon',
          message: `entry ${i}`,
        });
      }
      window.__standIn.emit('daemon-log', {
        id: 'e120',
        timestampMs: Date.now(),
        level: 'warn',
        source: 'Daemon',
        message: 'entry 120 again',
      });
    });
    await openDiagnostics(page);
    await expect.poll(() => page.getByRole('radio', { name: /^All/ }).textContent()).toBe('All 250');
    const messages = await logMessages(page);
    expect(messages).toHaveLength(250);
    expect(messages[0]).toBe('warnentry 120 again');
    expect(messages[1]).toBe('entry 300');
    expect(messagesLike(messages, 'entry 120')).toHaveLength(1);
    expect(await page.getByRole('radio', { name: /^Warnings and errors/ }).textContent()).toBe('Warnings and errors 1');
  });

  it('subscribes once to each of its ten events', async () => {
    const { page } = await openLoaded();
    const events = [
      'capture-status',
      'topology-updated',
      'peer-connected',
      'daemon-log',
      'daemon-status',
      'connection-request',
      'server-discovered',
      'input-position',
      'input-transferred',
      'daemon-error',
    ];
    const counts = await page.evaluate((names) => names.map((e) => window.__standIn.subscribed(e)), events);
    expect(counts).toEqual(events.map(() => 1));
  });
});

describe('text and data from outside', () => {
  it('shows hostile texts literally and runs none of them', async () => {
    const { page, errors } = await openLoaded();
    const markup = '<img src=x onerror="window.__ranInjected=true">';
    const script = '"); window.__ranInjected = true; throw 1; ("';
    await page.evaluate(
      ({ markup, script }) => {
        window.__standIn.emit('daemon-error', markup);
        window.__standIn.emit('daemon-log', {
          id: 'x1',
          timestampMs: Date.now(),
          level: 'error',
          source: 'Net',
          message: script,
        });
        window.__standIn.emitText('daemon-log', script);
      },
      { markup, script },
    );
    const banner = page.getByRole('alert');
    await expect.poll(() => banner.locator('.message').textContent()).toBe(markup);
    await openDiagnostics(page);
    const messages = await logMessages(page);
    expect(messages).toContain(`error${script}`);
    expect(messages).toContain(`error${markup}`);
    expect(await page.locator('img').count()).toBe(0);
    expect(await page.evaluate(() => window.__ranInjected)).toBeUndefined();
    expect(errors).toEqual([]);

    await banner.getByRole('button', { name: 'Dismiss', exact: true }).click();
    expect(await page.getByRole('alert').count()).toBe(0);
  });

  it('repairs or ignores answers and payloads of the wrong shape', async () => {
    const rtlName = '\u202e\u200f'.repeat(5000) + 'laptop';
    const { page, errors } = await openLoaded({
      answers: {
        sync_with_daemon: {
          ok: {
            machines: [
              { id: 'pc', name: '', isLocal: true, status: null, monitors: { a: 1 } },
              { id: 7, name: 'numeric' },
              { id: 'lap', name: rtlName, monitors: [{ id: 'l1', width: 0, height: -5, x: '12', scale: 1e309 }] },
              { id: 'constructor', name: '', status: 'connected', monitors: [] },
            ],
            connections: [{ fromMonitor: 'l1', fromEdge: 'left', toMonitor: 'missing', toEdge: 'right' }],
          },
        },
        get_daemon_status: { ok: { isIdle: false, isServer: true, connectedPeers: { a: 1 }, pendingRequests: null } },
        get_machine_names: { ok: ['not', 'a', 'map'] },
        get_daemon_logs: { ok: { id: 'not a list' } },
        get_capture_state: { ok: 'yes' },
      },
    });
    await page.evaluate(() => {
      const s = window.__standIn;
      s.emit('input-position', { machineId: 'lap', x: 'left', y: '12' });
      s.emit('daemon-status', null);
      s.emit('capture-status', 'on');
      s.emit('connection-request', ['x']);
      s.emit('server-discovered', { id: 5, name: {}, address: null, port: 'p' });
      s.emitText('topology-updated', '{not json');
      s.emit('daemon-log', 'just text');
      s.emit('peer-connected', { name: 'x' });
    });
    await page.clock.runFor(4100);
    expect(await page.locator('#fatal-error-overlay').count()).toBe(0);
    expect(errors).toEqual([]);
    // Only the machine with a display is drawn; the others have nothing to show.
    const names = await page.locator('.desk-group-name').allTextContents();
    expect(names).toEqual([rtlName]);
    expect(await page.locator('.desk-screen').getAttribute('title')).toBe('\u2068l1\u2069, 1920 × 1080');
    expect(await page.locator('.rail .desk-meta').first().textContent()).toBe('Linux · server on port 24900');
  });
});

describe('keys and menus', () => {
  it('opens the developer tools for F11, F12 and Ctrl or Meta with Shift and I or J', async () => {
    const { page } = await openLoaded();
    for (const key of ['F12', 'F11', 'Control+Shift+I', 'Control+Shift+J', 'Meta+Shift+i', 'Control+I', 'Shift+I']) {
      await page.keyboard.press(key);
    }
    await expect.poll(() => calls(page, 'open_devtools')).toBe(5);
  });

  it('shows the failure when the developer tools cannot open', async () => {
    const { page } = await openLoaded({ answers: { open_devtools: { error: '<b>no</b> devtools' } } });
    await page.keyboard.press('F12');
    const overlay = page.locator('#fatal-error-overlay');
    await expect
      .poll(() => overlay.textContent())
      .toBe('Could not open DevTools\n\n<b>no</b> devtools\n\nPress F11 or F12 to open DevTools.');
    expect(await overlay.locator('b').count()).toBe(0);
  });

  it.each([
    ['plain text', 'plain', []],
    ['selected text', 'selected', [{ item: 'Copy' }]],
    [
      'a text field',
      'field',
      [{ item: 'Cut' }, { item: 'Copy' }, { item: 'Paste' }, { item: 'Separator' }, { item: 'SelectAll' }],
    ],
    [
      'an editable element',
      'editable',
      [{ item: 'Cut' }, { item: 'Copy' }, { item: 'Paste' }, { item: 'Separator' }, { item: 'SelectAll' }],
    ],
  ])('a right-click on %s shows the right menu', async (_, target, items) => {
    const { page } = await openLoaded();
    await page.evaluate(() => {
      const field = document.createElement('input');
      field.id = 'probe-field';
      const editable = document.createElement('div');
      editable.id = 'probe-editable';
      editable.contentEditable = 'true';
      editable.textContent = 'notes';
      document.querySelector('.rail')!.append(field, editable);
    });
    const name = page.locator('.rail-name');
    if (target === 'selected') await name.selectText();
    const element =
      target === 'field'
        ? page.locator('#probe-field')
        : target === 'editable'
          ? page.locator('#probe-editable')
          : name;
    await element.click({ button: 'right' });
    await page.clock.runFor(10);
    const shown = await page.evaluate(() => window.__standIn.menusShown);
    expect(shown).toEqual(items.length ? [items] : []);
  });

  it('runs the chosen entry of the desk menu', async () => {
    const { page } = await openLoaded();
    await page.evaluate(() => window.__standIn.chooseMenuItem('Diagnostics'));
    await page.locator('.desk-canvas').click({ button: 'right', position: { x: 600, y: 600 } });
    await page.getByRole('complementary', { name: 'Diagnostics' }).waitFor();
    const shown = (await page.evaluate(() => window.__standIn.menusShown)) as Array<Array<Record<string, unknown>>>;
    expect(shown[0].map((item) => item.text ?? item.item)).toEqual([
      'Fit to window',
      'Detect displays',
      'Separator',
      'Settings',
      'Diagnostics',
    ]);
  });

  it('switches between desk, settings and diagnostics from the rail and Escape', async () => {
    const { page } = await openLoaded();
    const diagnostics = page.getByRole('button', { name: 'Diagnostics', exact: true });
    const settings = page.getByRole('button', { name: 'Settings', exact: true });
    const panel = page.getByRole('complementary', { name: 'Diagnostics' });
    await diagnostics.click();
    expect(await diagnostics.getAttribute('aria-pressed')).toBe('true');
    await settings.click();
    expect(await page.locator('.settings').count()).toBe(1);
    expect(await diagnostics.getAttribute('aria-pressed')).toBe('false');
    await diagnostics.click(); // back to the desk; the panel left open closes
    expect(await page.locator('.settings').count()).toBe(0);
    expect(await panel.count()).toBe(0);
    await diagnostics.click();
    expect(await panel.count()).toBe(1);
    await page.keyboard.press('Escape');
    expect(await panel.count()).toBe(0);
    expect(await page.locator('.rail-foot .desk-dim').textContent()).toBe('0.9.6');
  });
});

describe('side panel', () => {
  it('opens a machine panel, keeps it while typing Escape in a field and closes it when the machine leaves', async () => {
    const { page } = await openLoaded();
    await page.locator('.desk-screen[data-display="laptop-1"]').click();
    const panel = page.getByRole('complementary', { name: 'Laptop details' });
    await panel.waitFor();
    expect(await panel.evaluate((el) => (el as HTMLElement).style.width)).toBe('320px');
    expect(await panel.locator('.desk-panel-head .desk-meta').textContent()).toBe('Machine');

    await panel.locator('#machine-name').focus();
    await page.keyboard.press('Escape');
    expect(await panel.count()).toBe(1);

    await page.evaluate(() => {
      const f = (window as unknown as { __standInFixtures: { topology: { machines: Array<{ id: string }> } } })
        .__standInFixtures;
      const machines = f.topology.machines.filter((m) => m.id !== 'laptop');
      window.__standIn.answer('sync_with_daemon', { ok: { machines, connections: [] } });
      window.__standIn.emit('topology-updated');
    });
    await expect.poll(() => panel.count()).toBe(0);
    expect(await page.getByRole('complementary').count()).toBe(0);
  });

  it('closes the diagnostics panel with its close button and keeps it across the settings view', async () => {
    const { page } = await openLoaded();
    await openDiagnostics(page);
    const panel = page.getByRole('complementary', { name: 'Diagnostics' });
    expect(await panel.evaluate((el) => (el as HTMLElement).style.width)).toBe('460px');
    await page.locator('.desk-canvas').click({ position: { x: 100, y: 500 } }); // selecting no machine keeps it
    expect(await panel.count()).toBe(1);
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    expect(await panel.count()).toBe(0);
    await page.getByRole('button', { name: 'Back to the layout' }).click();
    expect(await panel.count()).toBe(1);
    await page.getByRole('button', { name: 'Close diagnostics' }).click();
    expect(await panel.count()).toBe(0);
  });
});

describe('unhandled errors', () => {
  it('shows an uncaught error and a rejected promise in the overlay as text', async () => {
    const { page } = await openLoaded();
    await page.addScriptTag({
      content: "document.addEventListener('probe', () => { throw new Error('<b>boom</b>'); });",
    });
    await page.evaluate(() => document.dispatchEvent(new Event('probe')));
    const overlay = page.locator('#fatal-error-overlay');
    const text = (await overlay.textContent()) ?? '';
    expect(text.startsWith('Unhandled UI error\n\n<b>boom</b>\n\nError: <b>boom</b>\n    at ')).toBe(true);
    expect(text.endsWith('\n\nPress F11 or F12 to open DevTools.')).toBe(true);

    await page.evaluate(() => void Promise.reject('<i>late</i>'));
    await expect
      .poll(() => overlay.textContent())
      .toBe('Unhandled async UI error\n\n<i>late</i>\n\nPress F11 or F12 to open DevTools.');
    expect(await page.locator('#fatal-error-overlay').count()).toBe(1);
    expect(await overlay.locator('b, i').count()).toBe(0);
  });
});

describe('diagnostics', () => {
  it('copies the shown entries oldest first with the level padded', async () => {
    const at = clockStart - 60000;
    const { page } = await openLoaded({
      answers: {
        get_daemon_logs: {
          ok: [
            { id: 'a', timestampMs: at, level: 'info', source: 'Server', message: 'Listening on port 24900' },
            { id: 'b', timestampMs: at + 1000, level: 'warn', source: 'Clipboard', message: 'Too large' },
            { id: 'c', timestampMs: at + 2000, level: 'error', source: 'Network', message: 'Refused' },
          ],
        },
      },
    });
    await openDiagnostics(page);
    // The button keeps its place while its text changes to "Copied".
    const copy = page.locator('.desk-row .desk-link-button').first();
    expect(await copy.textContent()).toBe('Copy');
    await copy.click();
    await expect.poll(() => copy.textContent()).toBe('Copied');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
      [
        '09:59:00  info   Server  Listening on port 24900',
        '09:59:01  warn   Clipboard  Too large',
        '09:59:02  error  Network  Refused',
      ].join('\n'),
    );
    await page.clock.runFor(1500);
    expect(await copy.textContent()).toBe('Copy');

    await page.getByRole('radio', { name: /^Warnings and errors/ }).click();
    expect(await logMessages(page)).toEqual(['errorRefused', 'warnToo large']);
    expect(await page.locator('.desk-path').textContent()).toBe('/home/user/.config/velkaro/app.log');

    await page.getByRole('button', { name: 'Clear', exact: true }).click();
    await expect.poll(() => page.locator('.desk-log .empty').textContent()).toBe('No warnings or errors.');
    expect(await calls(page, 'clear_daemon_logs')).toBe(1);
  });

  it('keeps the list when clearing fails and adds the failure to it', async () => {
    const { page } = await openLoaded({
      answers: { clear_daemon_logs: { error: "The background service isn't running." } },
    });
    await openDiagnostics(page);
    const before = await logMessages(page);
    await page.getByRole('button', { name: 'Clear', exact: true }).click();
    await expect
      .poll(() => logMessages(page))
      .toEqual(["errorFailed to clear the log: The background service isn't running.", ...before]);
  });
});

describe('copy-progress window', () => {
  const MiB = 1024 * 1024;

  it('shows the sizes, the rate and the time left', async () => {
    const { page } = await open({ hash: '#copy-progress' });
    await page.clock.runFor(10);
    expect(await page.evaluate(() => document.documentElement.className)).toBe('copy-progress-window');
    await expect.poll(() => page.evaluate(() => window.__standIn.subscribed('copy-progress'))).toBe(1);
    const details = page.locator('.copy-progress-details');
    for (const [second, received] of [
      [0, 0],
      [1, 10 * MiB],
      [2, 20 * MiB],
    ]) {
      if (second > 0) await page.clock.runFor(1000);
      await page.evaluate(
        ({ received, total }) => window.__standIn.emit('copy-progress', { name: 'holiday.mov', received, total }),
        { received, total: 100 * MiB },
      );
    }
    await expect.poll(() => details.textContent()).toBe('20.0 MB of 100.0 MB · 10.0 MB/s · 8 s left');
    expect(await page.locator('.copy-progress').getAttribute('title')).toBe('holiday.mov');
    expect(await page.locator('.copy-progress-bar').evaluate((bar) => (bar as HTMLProgressElement).value)).toBeCloseTo(
      0.2,
    );
    expect(await page.locator('.desk-window').count()).toBe(0);
  });
});

describe('theme', () => {
  // Each token against the value it must take, compared through the same
  // computed property so that the browser's own spelling does not matter.
  const tokens: Array<[string, string, string, string]> = [
    ['--mat', 'color', '#E8E7E3', '#26272A'],
    [
      '--mat-shading',
      'background-image',
      'linear-gradient(180deg, rgba(255, 255, 255, .25), rgba(0, 0, 0, .035))',
      'linear-gradient(180deg, rgba(255, 255, 255, .025), rgba(0, 0, 0, .035))',
    ],
    ['--ink', 'color', '#1E2022', '#E6E4DF'],
    ['--ink-2', 'color', '#5A5E63', '#A6A49E'],
    ['--rule', 'color', '#CFCDC7', '#3E3F43'],
    ['--plate', 'color', '#F3F2EF', '#2E2F33'],
    ['--plate-edge', 'color', '#CFCDC7', '#3E3F43'],
    ['--plate-shadow', 'box-shadow', '0 2px 6px rgba(30, 32, 34, .1)', '0 2px 6px rgba(0, 0, 0, .25)'],
    ['--field', 'color', '#FFFFFF', '#1F2023'],
    [
      '--glass-idle',
      'background-image',
      'linear-gradient(170deg, #2D3135 0%, #212427 100%)',
      'linear-gradient(170deg, #1F2225 0%, #16181B 100%)',
    ],
    [
      '--glass-lit',
      'background-image',
      'linear-gradient(170deg, #FFFFFF 0%, #F0F1F2 100%)',
      'linear-gradient(170deg, #5E6670 0%, #48505A 100%)',
    ],
    ['--bezel', 'color', '#1B1D20', '#0D0E10'],
    ['--screen-shadow', 'box-shadow', '0 3px 8px rgba(30, 32, 34, .18)', '0 4px 10px rgba(0, 0, 0, .35)'],
    ['--screen-spill', 'box-shadow', '0 0 0 transparent', '0 0 36px rgba(255, 255, 255, .06)'],
    ['--accent', 'color', '#A65A16', '#E59E52'],
    ['--on-ink', 'color', '#FFFFFF', '#1C1D1F'],
    ['--away', 'color', '#85878A', '#7A7A7E'],
    ['--danger', 'color', '#A3312A', '#E0796F'],
    [
      '--font-ui',
      'font-family',
      '"IBM Plex Sans", "Segoe UI", system-ui, sans-serif',
      '"IBM Plex Sans", "Segoe UI", system-ui, sans-serif',
    ],
    [
      '--font-data',
      'font-family',
      '"IBM Plex Mono", ui-monospace, "Cascadia Mono", Consolas, monospace',
      '"IBM Plex Mono", ui-monospace, "Cascadia Mono", Consolas, monospace',
    ],
  ];

  async function compare(page: Page, scheme: 'light' | 'dark') {
    return page.evaluate(
      ({ tokens, scheme }) => {
        const probe = (style: string) => {
          const el = document.createElement('div');
          el.setAttribute('style', style);
          document.body.append(el);
          return el;
        };
        const mismatches: string[] = [];
        for (const [token, property, light, dark] of tokens) {
          const viaToken = probe(`${property}: var(${token})`);
          const expected = probe(`${property}: ${scheme === 'light' ? light : dark}`);
          const got = getComputedStyle(viaToken).getPropertyValue(property);
          const want = getComputedStyle(expected).getPropertyValue(property);
          if (got !== want) mismatches.push(`${token}: ${got} instead of ${want}`);
          viaToken.remove();
          expected.remove();
        }
        const declared = getComputedStyle(document.documentElement).colorScheme;
        if (declared !== scheme) mismatches.push(`color-scheme: ${declared}`);
        return mismatches;
      },
      { tokens, scheme },
    );
  }

  it('takes every token from the system colour scheme, also when it switches', async () => {
    const { page } = await openLoaded({ colorScheme: 'dark' });
    expect(await compare(page, 'dark')).toEqual([]);
    await page.emulateMedia({ colorScheme: 'light' });
    expect(await compare(page, 'light')).toEqual([]);
    await page.emulateMedia({ colorScheme: 'dark' });
    expect(await compare(page, 'dark')).toEqual([]);
  });

  it('keeps the rail at 264 px at the smallest window', async () => {
    const { page } = await openLoaded({ viewport: { width: 900, height: 600 } });
    const rail = await page.locator('.rail').boundingBox();
    const main = await page.locator('.desk-main').boundingBox();
    expect(rail?.width).toBe(264);
    expect(main?.width).toBe(900 - 264);
  });
});

describe('screenshots', () => {
  // One test per scheme: the six page loads and screenshots of both schemes
  // took longer than one test's time limit on two busy cores.
  for (const colorScheme of ['light', 'dark'] as const) {
    it(`saves the main window at both sizes and the copy-progress view in the ${colorScheme} scheme`, async () => {
      mkdirSync(shotsDir, { recursive: true });
      for (const viewport of [
        { width: 1200, height: 800 },
        { width: 900, height: 600 },
      ]) {
        const { page } = await openLoaded({ colorScheme, viewport });
        await page.evaluate(() =>
          window.__standIn.emit('daemon-error', 'The background service stopped unexpectedly.'),
        );
        await openDiagnostics(page);
        await page.evaluate(() => document.fonts.ready.then(() => undefined));
        await page.screenshot({ path: join(shotsDir, `main-${viewport.width}x${viewport.height}-${colorScheme}.png`) });
        expect(await page.evaluate(() => document.fonts.check('13px "IBM Plex Sans"'))).toBe(true);
      }
      const { page } = await open({ hash: '#copy-progress', colorScheme, viewport: { width: 360, height: 90 } });
      await page.clock.runFor(10);
      await expect.poll(() => page.evaluate(() => window.__standIn.subscribed('copy-progress'))).toBe(1);
      await page.evaluate(() =>
        window.__standIn.emit('copy-progress', { name: 'holiday.mov', received: 31457280, total: 104857600 }),
      );
      await page.evaluate(() => document.fonts.ready.then(() => undefined));
      await page.screenshot({ path: join(shotsDir, `copy-progress-${colorScheme}.png`) });
    });
  }
});
