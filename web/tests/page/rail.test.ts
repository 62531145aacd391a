// The machines rail, the role menu and the machine details in Chromium
// against the stand-in shell.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { shotsDir } from '../support/browser';
import {
  answer,
  callsOf,
  clientStatus,
  emit,
  idleStatus,
  localMachine,
  logMessages,
  machine,
  request,
  release,
  serverStatus,
  usePages,
} from '../support/pages';

const openLoaded = usePages();

const rail = (page: Page) => page.getByRole('navigation', { name: 'Machines' });
const roleMenu = (page: Page) => page.getByRole('group', { name: 'Role' });
const row = (page: Page, name: string) => rail(page).locator('.rail-machine', { hasText: name });
const layout = (...machines: unknown[]) => ({ ok: { machines: [localMachine, ...machines], connections: [] } });

describe('machines rail', () => {
  it('pins the role menu while idle and alone, searches once, and unpins for a new request', async () => {
    const { page } = await openLoaded({
      answers: { sync_with_daemon: layout(), get_daemon_status: { ok: idleStatus } },
    });
    await roleMenu(page).waitFor();
    expect(await rail(page).getByRole('button', { name: 'Change role' }).count()).toBe(0);
    expect(await rail(page).getByRole('switch').count()).toBe(0);
    await page.clock.runFor(6000); // polls redraw the menu; it searches no more
    expect(await callsOf(page, 'start_discovery')).toHaveLength(1);
    expect(await rail(page).locator('.desk-meta', { hasText: 'None yet.' }).count()).toBe(1);

    await emit(page, 'connection-request', request('stranger'));
    await expect.poll(() => roleMenu(page).count()).toBe(0);
    expect(await rail(page).getByRole('button', { name: 'Change role' }).count()).toBe(1);
  });

  it('lists a new machine first, answers its request without selecting it, and draws odd requests', async () => {
    const hostile = '<img src=x onerror="window.__ranInjected=true">';
    const { page, errors } = await openLoaded({
      answers: {
        sync_with_daemon: layout(machine('lap', 'connected'), machine('away', 'disconnected', -1920)),
        get_daemon_status: {
          ok: {
            ...serverStatus,
            pendingRequests: [
              request('lap', { code: '' }),
              request('stranger', { machineName: hostile, address: '[fe80::7]:50000' }),
              request('huge', { code: '9'.repeat(1 << 20) }),
            ],
          },
        },
        accept_connection: { ok: 'Connection accepted' },
      },
    });
    const names = await rail(page).locator('.rail-machine-name').allTextContents();
    expect(names).toEqual([hostile, 'huge', 'lap', 'away']);
    const stranger = row(page, hostile);
    expect(await stranger.locator('.desk-meta').allTextContents()).toEqual([
      '\u2068fe80::7\u2069 · new',
      `Accept if ${hostile} shows`,
    ]);
    expect(await stranger.locator('.desk-code').textContent()).toBe('482913');
    expect(await stranger.getByText('asks to connect').count()).toBe(1);
    // A known machine that asks keeps its row; without a code it has no "Accept if" line.
    expect(await row(page, 'lap').getByText('Accept if').count()).toBe(0);
    expect(await row(page, 'lap').getByRole('button', { name: 'Accept' }).count()).toBe(1);
    expect(await row(page, 'lap').locator('.desk-meta').first().textContent()).toBe('\u2068192.168.1.40\u2069');
    expect(await row(page, 'huge').locator('.desk-code').evaluate((el) => el.textContent?.length)).toBe(1 << 20);
    const railBox = await rail(page).boundingBox();
    expect(railBox?.width).toBe(264);

    await stranger.click({ position: { x: 20, y: 10 } });
    expect(await page.getByRole('complementary').count()).toBe(0);
    await stranger.getByRole('button', { name: 'Accept' }).click();
    await expect.poll(() => callsOf(page, 'accept_connection')).toEqual([{ requestId: 'stranger' }]);
    await expect.poll(() => row(page, hostile).count()).toBe(0);
    expect(await page.getByRole('complementary').count()).toBe(0);

    await answer(page, 'reject_connection', { error: 'No such request' });
    await row(page, 'lap').getByRole('button', { name: 'Decline' }).click();
    expect(await callsOf(page, 'reject_connection')).toEqual([{ requestId: 'lap' }]);
    expect(await page.getByRole('complementary').count()).toBe(0);
    expect(await row(page, 'lap').getByRole('button', { name: 'Decline' }).count()).toBe(1);
    expect(await logMessages(page)).toContain('errorFailed to decline lap: No such request');
    expect(await page.evaluate(() => (window as { __ranInjected?: boolean }).__ranInjected)).toBeUndefined();
    expect(errors).toEqual([]);
  });

  it('marks an unpaired client and warns about a request with a legacy code', async () => {
    const { page } = await openLoaded({
      answers: {
        sync_with_daemon: layout(machine('lap', 'connected'), machine('old', 'disconnected', -1920)),
        get_daemon_status: {
          ok: {
            ...serverStatus,
            connectedPeers: [{ id: 'lap', address: '10.0.0.3:5000', code: '', encryption: '', paired: false }],
            pendingRequests: [request('old', { legacyCode: true })],
          },
        },
      },
    });
    expect(await row(page, 'lap').locator('.desk-error').textContent()).toBe('Not paired');
    expect(await row(page, 'lap').locator('.desk-meta').textContent()).toBe('client · \u206810.0.0.3\u2069');
    expect(await row(page, 'old').locator('.desk-error').textContent()).toBe(
      'old runs an older release, which makes the code from the keys alone. A machine in between can match it, so update old before accepting.',
    );
  });

  it('isolates names that reorder text, marks them in the prompt and the rail, and wraps a long name', async () => {
    const spoof = '\u202Ecp-eciffo'; // shows as "office-pc" and would turn the words after it around
    const long = 'n'.repeat(200);
    const { page, errors } = await openLoaded({
      answers: {
        sync_with_daemon: layout(machine('office-pc', 'connected')),
        get_daemon_status: {
          ok: {
            ...serverStatus,
            pendingRequests: [
              request('spoof', { machineName: spoof, code: '118822' }),
              request('long', { machineName: long }),
            ],
          },
        },
      },
    });
    const prompt = row(page, 'cp-eciffo').locator('.rail-request-code');
    // The prompt's words keep their order around the name: "Accept if", the name, "shows", the code.
    const order = await prompt.evaluate((el) => {
      const meta = el.querySelector('.desk-meta')!;
      const name = meta.querySelector('bdi')!.getBoundingClientRect();
      const charBox = (text: Node, at: number) => {
        const range = document.createRange();
        range.setStart(text, at);
        range.setEnd(text, at + 1);
        return range.getBoundingClientRect();
      };
      const before = meta.firstChild!;
      const after = meta.lastChild!;
      const shows = (after.textContent ?? '').indexOf('shows');
      return {
        acceptBeforeName: charBox(before, 0).right <= name.left && charBox(before, 0).left < charBox(before, 7).left,
        showsAfterName: charBox(after, shows).left >= name.right - 0.5,
        showsInOrder: charBox(after, shows + 1).left < charBox(after, shows + 3).left,
      };
    });
    expect(order).toEqual({ acceptBeforeName: true, showsAfterName: true, showsInOrder: true });
    expect(await prompt.textContent()).toBe(`Accept if ${spoof}reordered shows118822`);
    // The mark stands in the prompt and beside the name in the row; the real office-pc has none.
    expect(await row(page, 'cp-eciffo').locator('.desk-direction-mark').count()).toBe(2);
    expect(await row(page, 'office-pc').locator('.desk-direction-mark').count()).toBe(0);
    expect(await row(page, 'cp-eciffo').locator('.desk-direction-mark').first().getAttribute('title')).toContain(
      '[RLO]cp-eciffo',
    );

    // A 200-character name wraps in its prompt; the code stays on one line and the buttons inside the rail.
    const railBox = (await rail(page).boundingBox())!;
    const longRow = row(page, long.slice(0, 20));
    const code = (await longRow.locator('.desk-code').boundingBox())!;
    expect(code.height).toBeLessThan(24);
    for (const part of [code, (await longRow.getByRole('button', { name: 'Accept' }).boundingBox())!])
      expect(part.x + part.width).toBeLessThanOrEqual(railBox.x + railBox.width);
    expect((await longRow.boundingBox())!.width).toBeLessThanOrEqual(railBox.width);

    mkdirSync(shotsDir, { recursive: true });
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    await page.screenshot({ path: join(shotsDir, 'rail-reordered-name.png') });
    expect(errors).toEqual([]);
  });

  it('keeps the head and the foot in view at 200 machines, and scrolls only the list', async () => {
    const many = Array.from({ length: 199 }, (_, i) =>
      machine(`m-${i}`, i % 3 ? 'connected' : 'disconnected', i * 2000),
    );
    const { page } = await openLoaded({
      viewport: { width: 1280, height: 800 },
      answers: { sync_with_daemon: layout(...many), get_daemon_status: { ok: serverStatus } },
    });
    await expect.poll(() => rail(page).locator('.rail-machine').count()).toBe(199);
    for (const name of ['Settings', 'Diagnostics', 'Change role']) {
      const found = (await rail(page).getByRole('button', { name, exact: true }).boundingBox())!;
      expect(found.y).toBeGreaterThanOrEqual(0);
      expect(found.y + found.height).toBeLessThanOrEqual(800);
    }
    const scrolls = await rail(page).evaluate((nav) => {
      const list = nav.querySelector('.rail-body')!;
      return { rail: nav.scrollHeight > nav.clientHeight, list: list.scrollHeight > list.clientHeight };
    });
    expect(scrolls).toEqual({ rail: false, list: true });
    // Scrolling the list to its end leaves the head and the foot where they were.
    const foot = await rail(page).locator('.rail-foot').boundingBox();
    await rail(page).locator('.rail-machine').last().scrollIntoViewIfNeeded();
    expect(await rail(page).locator('.rail-foot').boundingBox()).toEqual(foot);
    expect((await rail(page).locator('.rail-name').boundingBox())!.y).toBeGreaterThanOrEqual(0);
  });

  it('shows an incoming copy until 8 s after it arrived, and draws odd sizes', async () => {
    const { page, errors } = await openLoaded();
    const copy = rail(page).getByRole('region', { name: 'Incoming copy' });
    const progress = (received: number, total: number, name = 'holiday.mov') =>
      emit(page, 'copy-progress', { name, received, total });
    await expect.poll(() => page.evaluate(() => true)).toBe(true);

    await progress(1048576, 4194304);
    await copy.waitFor();
    expect(await copy.locator('.desk-meta').textContent()).toBe('1.0 MB of 4.0 MB');
    expect(await copy.locator('progress').evaluate((el) => (el as HTMLProgressElement).value)).toBe(0.25);
    await progress(4194304, 4194304);
    await expect.poll(() => copy.locator('.desk-meta').textContent()).toBe('4.0 MB · arrived');
    await page.clock.runFor(7900);
    expect(await copy.count()).toBe(1);
    await page.clock.runFor(100);
    expect(await copy.count()).toBe(0);

    // A second copy that starts within the 8 s replaces the first at once and keeps its bar.
    await progress(10, 10, 'first.txt');
    await expect.poll(() => copy.locator('.desk-meta').textContent()).toBe('10 bytes · arrived');
    await page.clock.runFor(4000);
    await progress(0, 2 ** 60, 'second.iso');
    await expect.poll(() => copy.locator('.rail-copy-name').textContent()).toBe('second.iso');
    await page.clock.runFor(8000);
    expect(await copy.count()).toBe(1);
    await progress(2 ** 61, 2 ** 60, 'second.iso'); // more than announced: the bar stays full
    expect(await copy.locator('progress').evaluate((el) => (el as HTMLProgressElement).value)).toBe(1);
    await progress(-5, -1, 'broken');
    await progress(0, 0, 'cleared');
    await expect.poll(() => copy.count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('shows the pairing code, a changed server key and where the layout is set', async () => {
    const office = { id: 'server-1', name: 'Office', address: '192.168.1.20:24900', port: 24900 };
    const { page } = await openLoaded({
      answers: {
        sync_with_daemon: layout(),
        get_daemon_status: {
          ok: {
            ...clientStatus,
            connectedServer: office,
            pairingCode: '734 201',
            awaitingApproval: true,
            legacyPairingCode: true,
          },
        },
      },
    });
    const head = rail(page).locator('.rail-section').first();
    expect(await head.locator('.desk-code').textContent()).toBe('734 201');
    expect(await head.getByText('Office shows this code with your request.').count()).toBe(1);
    expect(await head.locator('.desk-error').textContent()).toBe(
      'Office runs an older release, which makes the code from the keys alone. A machine in between can match it, so update Office before pairing.',
    );
    expect(await head.getByText('The layout is set on').count()).toBe(0);

    await answer(page, 'get_daemon_status', {
      ok: { ...clientStatus, connectedServer: office, serverKeyChanged: '192.168.1.20' },
    });
    await answer(page, 'trust_server_key', { ok: 'The new key of 192.168.1.20 is trusted' });
    await page.clock.runFor(2000);
    await expect.poll(() => head.locator('.desk-code').count()).toBe(0);
    expect(await head.locator('.desk-error').textContent()).toBe("192.168.1.20's key has changed.");
    expect(await head.getByText('The layout is set on Office.').count()).toBe(1);
    await head.getByRole('button', { name: 'Trust new key' }).click();
    expect(await callsOf(page, 'trust_server_key')).toEqual([{ host: '192.168.1.20' }]);
    expect(await logMessages(page)).toContain('warnThe new key of 192.168.1.20 is trusted');
  });

  it('switches input sharing and shows the paused line', async () => {
    const { page } = await openLoaded();
    const toggle = rail(page).getByRole('switch', { name: 'Keyboard and mouse cross linked edges' });
    expect(await toggle.getAttribute('aria-checked')).toBe('true');
    await toggle.click();
    await expect.poll(() => toggle.getAttribute('aria-checked')).toBe('false');
    expect(await callsOf(page, 'toggle_capture')).toHaveLength(1);
    expect(await rail(page).getByText('Paused. The keyboard and mouse stay on \u2068desk-pc\u2069.').count()).toBe(1);
  });
});

describe('role menu', () => {
  it('connects to a typed or a found server and shows a failed start under Server', async () => {
    const found = { id: 'server-2', name: 'Studio', address: '192.168.1.20', port: 24900 };
    const { page } = await openLoaded({
      answers: {
        sync_with_daemon: layout(),
        get_daemon_status: { ok: { ...idleStatus, discoveredServers: [found] } },
        start_server: { held: 'start' },
        connect_to_peer: {
          sequence: [{ error: 'Could not resolve host-a' }, { ok: 'Connecting to 192.168.1.20:24900' }],
        },
      },
    });
    const menu = roleMenu(page);
    const field = menu.getByRole('textbox', { name: 'Server name or address' });
    await field.fill('   ');
    await field.press('Enter');
    expect(await callsOf(page, 'connect_to_peer')).toEqual([]);

    await field.fill('  host-a  ');
    await menu.getByRole('button', { name: 'Connect' }).click();
    const clientItem = menu.locator('.desk-menu-item', { hasText: 'Client' });
    await expect.poll(() => clientItem.locator('.desk-error').textContent()).toBe('Could not resolve host-a');
    expect(await callsOf(page, 'connect_to_peer')).toEqual([{ address: 'host-a' }]);
    expect(page.url()).not.toContain('?');

    const start = menu.getByRole('button', { name: 'Start server' });
    await start.click();
    // While the start runs, only the role buttons wait for it.
    await expect.poll(() => start.isDisabled()).toBe(true);
    expect(await menu.getByRole('button', { name: 'Connect' }).isDisabled()).toBe(false);
    await release(page, 'start', { error: 'Port 24900 is in use' });
    await expect.poll(() => start.isDisabled()).toBe(false);
    const serverItem = menu.locator('.desk-menu-item', { hasText: 'Server' }).first();
    await expect.poll(() => serverItem.locator('.desk-error').textContent()).toBe('Port 24900 is in use');
    expect(await callsOf(page, 'start_server')).toEqual([{ port: 24900 }]);
    expect(await clientItem.locator('.desk-error').textContent()).toBe('Could not resolve host-a');

    await menu.getByRole('button', { name: /Studio/ }).click();
    await expect.poll(() => callsOf(page, 'connect_to_peer')).toEqual([
      { address: 'host-a' },
      { address: '192.168.1.20:24900' },
    ]);
    expect(await clientItem.locator('.desk-error').count()).toBe(0);
    const log = await logMessages(page);
    expect(log).toContain('errorFailed to start the server: Port 24900 is in use');
    expect(log).toContain('errorFailed to connect to host-a: Could not resolve host-a');
  });

  it('stops a reconnecting client with an empty machine id and searches anew each time it opens', async () => {
    const { page } = await openLoaded({
      answers: {
        get_daemon_status: { ok: clientStatus },
        disconnect_peer: { ok: 'Stopped reconnecting' },
      },
    });
    const change = rail(page).getByRole('button', { name: 'Change role' });
    await change.click();
    await roleMenu(page).getByRole('textbox', { name: 'Server name or address' }).fill('typed');
    await change.click();
    await change.click();
    expect(await callsOf(page, 'start_discovery')).toHaveLength(2);
    expect(await roleMenu(page).getByRole('textbox').inputValue()).toBe('');
    expect(await roleMenu(page).getByText('No servers found on this network.').count()).toBe(0);
    await page.clock.runFor(5500);
    expect(await roleMenu(page).getByText('No servers found on this network.').count()).toBe(1);

    await roleMenu(page).getByRole('button', { name: 'Disconnect' }).click();
    expect(await roleMenu(page).count()).toBe(0);
    await expect.poll(() => callsOf(page, 'disconnect_peer')).toEqual([{ machineId: '' }]);
    expect(await logMessages(page)).toContain('Stopped reconnecting');
  });

  it('shows only the connected server to a client, and a running server its stop', async () => {
    const office = { id: 'server-1', name: 'Office', address: '[fe80::5]:24900', port: 24900 };
    const { page } = await openLoaded({
      answers: { get_daemon_status: { ok: { ...clientStatus, connectedServer: office } } },
    });
    await rail(page).getByRole('button', { name: 'Change role' }).click();
    const clientItem = roleMenu(page).locator('.desk-menu-item.current');
    expect(await clientItem.locator('.desk-menu-title').textContent()).toBe('Client');
    expect(await clientItem.locator('.desk-meta').allTextContents()).toEqual([
      'Use the keyboard and mouse of a server on this network.',
      'Connected to Office at fe80::5',
    ]);
    expect(await roleMenu(page).getByRole('textbox').count()).toBe(0);
    await roleMenu(page).getByRole('button', { name: 'Disconnect' }).click();
    await expect.poll(() => callsOf(page, 'disconnect_peer')).toEqual([{ machineId: 'server-1' }]);

    await answer(page, 'get_daemon_status', { ok: serverStatus });
    await answer(page, 'stop_server', { ok: null });
    await page.clock.runFor(2000);
    await rail(page).getByRole('button', { name: 'Change role' }).click();
    expect(await roleMenu(page).getByRole('button', { name: 'Start server' }).count()).toBe(0);
    await roleMenu(page).getByRole('button', { name: 'Stop server' }).click();
    expect(await roleMenu(page).count()).toBe(0);
    await expect.poll(() => callsOf(page, 'stop_server')).toHaveLength(1);
  });
});

describe('machine details', () => {
  const details = (page: Page, name: string) => page.getByRole('complementary', { name: `${name} details` });

  it('saves a custom name only when it changes and removes it for an empty field or the own name', async () => {
    const { page } = await openLoaded();
    await row(page, 'Laptop').click();
    const field = page.locator('#machine-name');
    expect(await field.inputValue()).toBe('Laptop');
    expect(await details(page, 'Laptop').locator('.desk-dim').first().textContent()).toBe('laptop');

    await field.focus();
    await field.blur();
    expect(await callsOf(page, 'set_machine_name')).toEqual([]);

    await field.fill('   ');
    await field.blur();
    await expect.poll(() => field.inputValue()).toBe('laptop');
    await details(page, 'laptop').waitFor();

    await field.fill(' Work ');
    await field.press('Enter');
    await details(page, 'Work').waitFor();
    await field.fill('laptop');
    await field.blur();
    await details(page, 'laptop').waitFor();
    expect(await callsOf(page, 'set_machine_name')).toEqual([
      { machineId: 'laptop', name: '' },
      { machineId: 'laptop', name: 'Work' },
      { machineId: 'laptop', name: '' },
    ]);
  });

  it('shows a connected client with its displays and links, and forgets an absent machine', async () => {
    const { page } = await openLoaded({ answers: { disconnect_peer: { ok: 'Disconnected from laptop' } } });
    await row(page, 'Laptop').click();
    const laptop = details(page, 'Laptop');
    const sections = laptop.locator('.desk-section');
    expect(await sections.nth(0).innerText()).toBe('Connected from 192.168.1.23\nEncryption\nTLS 1.3\nDisconnect');
    expect(await sections.nth(1).locator('.desk-row').innerText()).toBe('eDP-1\n1920 × 1200 @1.5x');
    expect(await sections.nth(2).locator('.desk-row span').textContent()).toBe(
      '\u2068eDP-1\u2069 left edge to \u2068desk-pc\u2069, \u2068DP-1\u2069',
    );
    expect(await laptop.getByRole('button', { name: 'Forget this machine' }).count()).toBe(0);
    await laptop.getByRole('button', { name: 'Disconnect' }).click();
    await expect.poll(() => callsOf(page, 'disconnect_peer')).toEqual([{ machineId: 'laptop' }]);
    await sections.nth(2).getByRole('button', { name: 'Remove' }).click();
    expect(await callsOf(page, 'remove_connection')).toEqual([{ fromMonitor: 'desk-pc-1', fromEdge: 'right' }]);

    await row(page, 'studio').click();
    const studio = details(page, 'studio');
    expect(await studio.locator('.desk-section').nth(0).innerText()).toBe('Not connected');
    expect(await studio.locator('.desk-section').nth(1).locator('.desk-dim').textContent()).toBe('Not detected');
    expect(await studio.getByText('None yet. Drag from the edge').count()).toBe(1);
    await studio.getByRole('button', { name: 'Forget this machine' }).click();
    expect(await callsOf(page, 'forget_machine')).toEqual([{ machineId: 'studio' }]);
    expect(await page.getByRole('complementary').count()).toBe(0);
  });

  it('shows a waiting request with its code and a client view without edits', async () => {
    const { page } = await openLoaded({
      answers: {
        get_daemon_status: {
          ok: {
            ...clientStatus,
            pendingRequests: [request('studio', { machineName: 'studio-old', legacyCode: true })],
          },
        },
      },
    });
    await row(page, 'studio').click();
    const studio = details(page, 'studio');
    const status = studio.locator('.desk-section').nth(0);
    expect(await status.locator('.mono').textContent()).toBe('192.168.1.40');
    expect(await status.locator('.desk-code').textContent()).toBe('482913');
    expect(await status.locator('.desk-error').textContent()).toContain('studio-old runs an older release');
    await status.getByRole('button', { name: 'Accept' }).click();
    await expect.poll(() => callsOf(page, 'accept_connection')).toEqual([{ requestId: 'studio' }]);
    expect(await studio.getByText('None.', { exact: true }).count()).toBe(1);
    expect(await studio.getByRole('button', { name: 'Forget this machine' }).count()).toBe(0);
  });
});

describe('rail screenshots', () => {
  it('saves the rail with a request and the role menu in both schemes', async () => {
    mkdirSync(shotsDir, { recursive: true });
    for (const colorScheme of ['light', 'dark'] as const) {
      const { page } = await openLoaded({
        colorScheme,
        answers: {
          get_daemon_status: { ok: { ...serverStatus, pendingRequests: [request('studio'), request('den')] } },
        },
      });
      await emit(page, 'copy-progress', { name: 'holiday.mov', received: 31457280, total: 104857600 });
      await rail(page).getByRole('region', { name: 'Incoming copy' }).waitFor();
      await page.evaluate(() => document.fonts.ready.then(() => undefined));
      await page.screenshot({ path: join(shotsDir, `rail-request-${colorScheme}.png`) });
      await rail(page).getByRole('button', { name: 'Change role' }).click();
      await roleMenu(page).waitFor();
      await page.screenshot({ path: join(shotsDir, `role-menu-${colorScheme}.png`) });
    }
  });
});
