// Runs the built page in Debian's Chromium with the stand-in shell.
import { existsSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

const webDir = fileURLToPath(new URL('../..', import.meta.url));
export const distDir = resolve(process.env.VELKARO_WEB_DIST ?? join(webDir, 'dist'));
export const shotsDir = resolve(process.env.VELKARO_WEB_SHOTS ?? join(webDir, 'dist-screenshots'));
const standInPath = fileURLToPath(new URL('./stand-in.js', import.meta.url));
const fixturesPath = fileURLToPath(new URL('./fixtures.js', import.meta.url));

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

/** Serves the built page on a loopback port, as the shell serves it from its files. */
export async function servePage(): Promise<{ url: string; close: () => Promise<void> }> {
  if (!existsSync(join(distDir, 'index.html'))) throw new Error(`The page is not built in ${distDir}`);
  const server: Server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    const file = join(distDir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(distDir) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise<void>((done) => server.close(() => done())),
  };
}

function chromiumPath(): string {
  const candidates = [process.env.VELKARO_CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser'];
  const found = candidates.find((path) => path && existsSync(path));
  if (!found) throw new Error('Chromium is not installed (scripts/install-deps installs it)');
  return found;
}

/** Starts Chromium headless with a fresh profile and nothing that reaches the network. */
export function launchChromium(): Promise<Browser> {
  // playwright-core gives every launch a fresh temporary --user-data-dir.
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    chromiumSandbox: false,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export interface PageOptions {
  /** Answers that replace the canned ones, per command (see stand-in.js). */
  answers?: Record<string, unknown>;
  hash?: string;
  colorScheme?: 'light' | 'dark';
  viewport?: { width: number; height: number };
  /** The fake clock's start, in milliseconds since the epoch. */
  startAt?: number;
}

export const clockStart = Date.UTC(2026, 0, 15, 10, 0, 0);

/** A new page of the served page with the stand-in shell and a paused fake clock. */
export async function openPage(
  browser: Browser,
  url: string,
  options: PageOptions = {},
): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1200, height: 800 },
    colorScheme: options.colorScheme ?? 'light',
    locale: 'en-GB',
    timezoneId: 'UTC',
    serviceWorkers: 'block',
  });
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await context.addInitScript({ path: standInPath });
  await context.addInitScript({ path: fixturesPath });
  await context.addInitScript((answers) => {
    const w = window as unknown as { __standIn: { useFixtures(): void; answerAll(t: unknown): void } };
    w.__standIn.useFixtures();
    w.__standIn.answerAll(answers);
  }, options.answers ?? {});
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  const start = options.startAt ?? clockStart;
  // The installed clock runs on until it is paused, so it starts a little
  // before the moment at which it is held.
  await page.clock.install({ time: start - 5000 });
  await page.clock.pauseAt(start);
  await page.goto(url + (options.hash ?? ''));
  return { context, page, errors };
}
