// What the page tests of the rail and the settings page share: one Chromium
// and one served page per file, fresh pages with the stand-in shell, and the
// stand-in's controls called from the test.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { launchChromium, openPage, servePage, type PageOptions } from './browser';

interface StandInControls {
  answer(cmd: string, spec: unknown): void;
  release(key: string, spec: unknown): void;
  emit(event: string, payload?: unknown): void;
  callsOf(cmd: string): Array<Record<string, unknown>>;
}

type StandInWindow = Window & { __standIn: StandInControls; __standInFixtures: Record<string, unknown> };

/** Starts Chromium and the page server for the file's tests; the result opens pages. */
export function usePages() {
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

  /** A main window whose start-up load has finished. */
  return async function openLoaded(options: PageOptions = {}) {
    const opened = await openPage(browser, server.url, options);
    contexts.push(opened.context);
    await opened.page.clock.runFor(10);
    await opened.page.locator('.desk-window').waitFor();
    return opened;
  };
}

export function answer(page: Page, cmd: string, spec: unknown) {
  return page.evaluate(([c, s]) => (window as unknown as StandInWindow).__standIn.answer(c as string, s), [cmd, spec]);
}

export function release(page: Page, key: string, spec: unknown) {
  return page.evaluate(([k, s]) => (window as unknown as StandInWindow).__standIn.release(k as string, s), [key, spec]);
}

export function emit(page: Page, event: string, payload?: unknown) {
  return page.evaluate(
    ([e, p]) => (window as unknown as StandInWindow).__standIn.emit(e as string, p),
    [event, payload] as const,
  );
}

export function callsOf(page: Page, cmd: string) {
  return page.evaluate((c) => (window as unknown as StandInWindow).__standIn.callsOf(c), cmd);
}

/** The page log's messages, opened in the diagnostics panel. */
export async function logMessages(page: Page): Promise<string[]> {
  const panel = page.getByRole('complementary', { name: 'Diagnostics' });
  if ((await panel.count()) === 0) await page.getByRole('button', { name: 'Diagnostics', exact: true }).click();
  await page.getByRole('log', { name: 'Log' }).waitFor();
  return page.locator('.desk-log-entry .message').allTextContents();
}

// The fixtures' layout and status, for tests that start from a variant of them.
export const localMachine = {
  id: 'desk-pc',
  name: 'desk-pc',
  isLocal: true,
  status: 'connected',
  monitors: [{ id: 'desk-pc-1', machineId: 'desk-pc', name: 'DP-1', x: 0, y: 0, width: 2560, height: 1440, scale: 1 }],
};

export function machine(id: string, status: string, x = 2560) {
  return {
    id,
    name: id,
    isLocal: false,
    status,
    monitors: [{ id: `${id}-1`, machineId: id, name: 'eDP-1', x, y: 0, width: 1920, height: 1080, scale: 1 }],
  };
}

export const idleStatus = {
  isIdle: true,
  isServer: false,
  inputEnabled: true,
  listeningPort: null,
  connectedServer: null,
  connectedPeers: [],
  pendingRequests: [],
  discoveredServers: [],
  pairingCode: null,
  legacyPairingCode: false,
  awaitingApproval: false,
  serverKeyChanged: null,
  inputTransferred: false,
};

export const serverStatus = { ...idleStatus, isIdle: false, isServer: true, listeningPort: 24900 };
export const clientStatus = { ...idleStatus, isIdle: false, isServer: false };

export function request(id: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    address: '192.168.1.40:51234',
    machineName: id,
    code: '482913',
    legacyCode: false,
    encryption: 'TLS 1.3',
    ...extra,
  };
}
