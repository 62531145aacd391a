#!/usr/bin/env node
// How much a pointer move of a machine drag costs on the desk: the mean time
// from the move to the next animation frame that shows it, on the two-machine
// layout and on one of 32 machines with 2 displays each and 40 links, in the
// same run. The figure of interest is the ratio of the two; a drag redraws only
// the dragged machine and its links, so a large layout should cost little more.
// The time to the next frame includes the wait for the display's refresh, which
// headless Chromium keeps at 60 Hz; the time to the laid-out drawing leaves it
// out and shows the page's own work.
//
// Usage: node bench/desk_drag/desk_drag.mjs [built page folder] [moves]
// The page is the build of web/ (build/release/web/dist by default); Chromium
// is Debian's (VELKARO_CHROMIUM picks another). Figures only: never fails a build.
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));
const web = join(root, 'web');
const { chromium } = createRequire(join(web, 'package.json'))('playwright-core');

const dist = resolve(process.argv[2] ?? join(root, 'build/release/web/dist'));
const moves = Number(process.argv[3] ?? 200);
if (!existsSync(join(dist, 'index.html'))) {
  console.error(`desk_drag: the page is not built in ${dist}`);
  process.exit(1);
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };
const server = createServer((request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
  const file = join(dist, path === '/' ? 'index.html' : path);
  if (!file.startsWith(dist) || !existsSync(file)) return void response.writeHead(404).end();
  response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
  response.end(readFileSync(file));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const url = `http://127.0.0.1:${server.address().port}/`;

const display = (id, machineId, x, y) => ({ id, machineId, name: id, x, y, width: 1920, height: 1080, scale: 1 });

/** The page tests' fixture: two local displays side by side, machine-b 400 pixels to their right. */
function small() {
  return {
    machines: [
      {
        id: 'local',
        name: 'local',
        isLocal: true,
        status: 'connected',
        monitors: [display('local-mon-1', 'local', 0, 0), display('local-mon-2', 'local', 1920, 0)],
      },
      {
        id: 'machine-b',
        name: 'machine-b',
        isLocal: false,
        status: 'connected',
        monitors: [display('machine-b-1', 'machine-b', 4240, 200)],
      },
    ],
    connections: [{ fromMonitor: 'local-mon-2', fromEdge: 'right', toMonitor: 'machine-b-1', toEdge: 'left' }],
  };
}

/** 32 machines of 2 displays in 4 rows of 8, linked to the next in a row (28) and to the one below (12). */
function large() {
  const machines = [];
  const connections = [];
  const id = (row, col) => (row === 0 && col === 0 ? 'local' : `machine-${row}-${col}`);
  for (let row = 0; row < 4; row++) {
    for (let col = 0; col < 8; col++) {
      const m = id(row, col);
      const x = col * 4400;
      const y = row * 1600;
      machines.push({
        id: m,
        name: m,
        isLocal: m === 'local',
        status: 'connected',
        monitors: [display(`${m}-1`, m, x, y), display(`${m}-2`, m, x + 1920, y)],
      });
      const link = (fromMonitor, fromEdge, toMonitor, toEdge) =>
        connections.push({ fromMonitor, fromEdge, toMonitor, toEdge });
      if (col < 7) link(`${m}-2`, 'right', `${id(row, col + 1)}-1`, 'left');
      if (row < 3 && col % 2 === 0) link(`${m}-1`, 'bottom', `${id(row + 1, col)}-1`, 'top');
    }
  }
  return { machines, connections };
}

const chromiumPath = [process.env.VELKARO_CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser'].find(
  (path) => path && existsSync(path),
);
const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  chromiumSandbox: false,
  // Frames as fast as the page can make them, so that the wait for the display's refresh does not hide the work.
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-frame-rate-limit',
    '--disable-gpu-vsync',
    '--disable-background-networking',
  ],
});

/** The mean milliseconds from a pointer move of a drag to the first frame after the page drew it. */
async function measure(topology, machineToDrag) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addInitScript({ path: join(web, 'tests/support/stand-in.js') });
  await context.addInitScript({ path: join(web, 'tests/support/fixtures.js') });
  await context.addInitScript((topology) => {
    window.__standIn.useFixtures();
    window.__standIn.answerAll({
      sync_with_daemon: { ok: topology },
      // The drag never ends during the measurement; the poll answers the same layout.
      get_daemon_logs: { ok: [] },
    });
  }, topology);
  const page = await context.newPage();
  await page.goto(url);
  const target = page.locator(`.desk-screen[data-display="${machineToDrag}-1"]`);
  await target.waitFor();
  await page.evaluate(() => {
    // Each move: from its dispatch to the first animation frame after a display's style changed, with layout done.
    // Also the work alone: to the end of the layout of the drawing the move made, before any wait for a frame.
    const samples = [];
    const work = [];
    let started = null;
    const canvas = document.querySelector('.desk-canvas');
    window.addEventListener('pointermove', () => (started = performance.now()), { capture: true });
    new MutationObserver(() => {
      if (started === null) return;
      const at = started;
      started = null;
      void canvas.offsetWidth;
      work.push(performance.now() - at);
      requestAnimationFrame(() => {
        void canvas.offsetWidth;
        samples.push(performance.now() - at);
      });
    }).observe(canvas, { attributes: true, attributeFilter: ['style'], subtree: true });
    window.__dragSamples = samples;
    window.__dragWork = work;
  });
  const box = await target.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 20, y + 20);
  await page.waitForFunction(() => window.__dragSamples.length > 0);
  const warm = 20;
  for (let i = 0; i < moves + warm; i++) {
    // Back and forth over 120 pixels, away from any snapping position.
    const step = (i % 24) * 5;
    const before = await page.evaluate(() => window.__dragSamples.length);
    await page.mouse.move(x + 20 + step, y + 20 + step / 2);
    // A move that snaps to the place of the one before changes nothing and gives no sample.
    await page
      .waitForFunction((n) => window.__dragSamples.length > n, before, { polling: 'raf', timeout: 500 })
      .catch(() => {});
  }
  const frames = (await page.evaluate(() => window.__dragSamples)).slice(1 + warm);
  const work = (await page.evaluate(() => window.__dragWork)).slice(1 + warm);
  await page.mouse.up();
  await context.close();
  const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  return { frame: mean(frames), work: mean(work), workMedian: median(work), count: frames.length };
}

try {
  // Rounds that take turns, so that a busy moment of the machine falls on both layouts alike.
  const rounds = 3;
  const runs = { two: [], many: [] };
  for (let round = 0; round < rounds; round++) {
    runs.two.push(await measure(small(), 'machine-b'));
    runs.many.push(await measure(large(), 'machine-2-4'));
  }
  const average = (list) => ({
    frame: list.reduce((a, r) => a + r.frame, 0) / list.length,
    work: list.reduce((a, r) => a + r.work, 0) / list.length,
    workMedian: list.reduce((a, r) => a + r.workMedian, 0) / list.length,
    count: list.reduce((a, r) => a + r.count, 0),
  });
  const two = average(runs.two);
  const many = average(runs.many);
  const line = (what, key) =>
    console.log(
      `desk_drag: ${what}: ${two[key].toFixed(3)} ms with 2 machines (${two.count} moves), ` +
        `${many[key].toFixed(3)} ms with 32 machines (${many.count} moves), ratio ${(many[key] / two[key]).toFixed(2)}`,
    );
  line('mean move to next animation frame', 'frame');
  line('mean move to drawing laid out', 'work');
  line('median move to drawing laid out (mean of the rounds)', 'workMedian');
  console.log('desk_drag: target ratio at most 3');
} finally {
  await browser.close();
  server.close();
}
