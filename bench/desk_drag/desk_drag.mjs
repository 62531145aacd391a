#!/usr/bin/env node
// How much a pointer move of a machine drag costs on the desk, on the
// two-machine layout, on one of 32 machines and on one of 200 machines (267
// displays, 370 links), in the same run. Two figures per layout:
// - the main thread's busy time per move (Chromium's own task time over the
//   drag, divided by the moves): everything the page does for a move, script,
//   style, layout, paint and hit tests; a drag redraws only the dragged
//   machine and its links, so a large layout should cost little more;
// - the time from a move to the next animation frame that shows it (mean and
//   95th percentile), with frames as fast as the page can make them.
// The targets: the 200-machine layout's busy time per move at most twice the
// two-machine layout's, and its 95th percentile move to frame at most 20 ms.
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

/**
 * A grid of machines, each linked to the next in its row and to the one below.
 * 4 rows of 8 with 2 displays each: 32 machines, 64 displays, 40 links (every
 * other column linked downward). 10 rows of 20, every third machine with 2
 * displays: 200 machines, 267 displays, 370 links.
 */
function grid(rows, cols, twoDisplays, everyDown) {
  const machines = [];
  const connections = [];
  const id = (row, col) => (row === 0 && col === 0 ? 'local' : `machine-${row}-${col}`);
  for (let row = 0; row < rows; row++) {
    for (let col = 0; col < cols; col++) {
      const m = id(row, col);
      const x = col * 4400;
      const y = row * 1600;
      const two = twoDisplays(row * cols + col);
      machines.push({
        id: m,
        name: m,
        isLocal: m === 'local',
        status: 'connected',
        monitors: two ? [display(`${m}-1`, m, x, y), display(`${m}-2`, m, x + 1920, y)] : [display(`${m}-1`, m, x, y)],
      });
      const link = (fromMonitor, fromEdge, toMonitor, toEdge) =>
        connections.push({ fromMonitor, fromEdge, toMonitor, toEdge });
      if (col < cols - 1) link(`${m}-${two ? 2 : 1}`, 'right', `${id(row, col + 1)}-1`, 'left');
      if (row < rows - 1 && everyDown(col)) link(`${m}-1`, 'bottom', `${id(row + 1, col)}-1`, 'top');
    }
  }
  return { machines, connections };
}

const layouts = [
  { name: '2 machines', topology: small(), drag: 'machine-b' },
  {
    name: '32 machines',
    topology: grid(4, 8, () => true, (col) => col % 2 === 0),
    drag: 'machine-2-4',
  },
  {
    name: '200 machines',
    topology: grid(10, 20, (i) => i % 3 === 0, () => true),
    drag: 'machine-5-10',
  },
];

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

/** Per move of a drag: the main thread's busy time, and the times from the move to the next frame. */
async function measure(topology, machineToDrag) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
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
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const busySeconds = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  await page.goto(url);
  const target = page.locator(`.desk-screen[data-display="${machineToDrag}-1"]`);
  await target.waitFor();
  await page.evaluate(() => {
    // Each move: from its dispatch to the first animation frame after the drawing changed, with layout done.
    const samples = [];
    let started = null;
    const canvas = document.querySelector('.desk-canvas');
    window.addEventListener('pointermove', () => (started = performance.now()), { capture: true });
    new MutationObserver(() => {
      if (started === null) return;
      const at = started;
      started = null;
      requestAnimationFrame(() => {
        void canvas.offsetWidth;
        samples.push(performance.now() - at);
        for (const done of waiting.splice(0)) done();
      });
    }).observe(canvas, { attributes: true, attributeFilter: ['style'], childList: true, subtree: true });
    window.__dragSamples = samples;
    // Waits for the sample of the next move, without polling in every frame: a frame that the wait itself asked for
    // would count as the page's work.
    const waiting = [];
    window.__nextSample = (count) =>
      new Promise((done) => {
        if (samples.length > count) return done();
        waiting.push(done);
        setTimeout(done, 500);
      });
  });
  // A press closer than 12 pixels to an edge starts a link: zoom in until the display's middle is farther.
  while ((await target.boundingBox()).height < 40) await page.getByRole('button', { name: 'Zoom in' }).click();
  const box = await target.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 20, y + 20);
  await page.waitForFunction(() => window.__dragSamples.length > 0);
  const warm = 20;
  let busyAtStart = 0;
  for (let i = 0; i < moves + warm; i++) {
    if (i === warm) busyAtStart = await busySeconds();
    // Back and forth over 120 pixels, away from any snapping position.
    const step = (i % 24) * 5;
    const before = await page.evaluate(() => window.__dragSamples.length);
    await page.mouse.move(x + 20 + step, y + 20 + step / 2);
    // A move that snaps to the place of the one before changes nothing and gives no sample.
    await page.evaluate((n) => window.__nextSample(n), before);
  }
  const busy = ((await busySeconds()) - busyAtStart) * 1000;
  const frames = (await page.evaluate(() => window.__dragSamples)).slice(1 + warm);
  await page.mouse.up();
  await context.close();
  return { busy: busy / moves, frames };
}

const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

try {
  // Rounds that take turns, so that a busy moment of the machine falls on every layout alike.
  const rounds = 3;
  const runs = layouts.map(() => []);
  for (let round = 0; round < rounds; round++)
    for (const [i, layout] of layouts.entries()) runs[i].push(await measure(layout.topology, layout.drag));
  const figures = runs.map((list) => {
    const frames = list.flatMap((r) => r.frames);
    return { busy: mean(list.map((r) => r.busy)), frame: mean(frames), p95: percentile(frames, 95), count: frames.length };
  });
  const two = figures[0];
  for (const [i, layout] of layouts.entries()) {
    const f = figures[i];
    console.log(
      `desk_drag: ${layout.name}: main thread ${f.busy.toFixed(2)} ms per move ` +
        `(${(f.busy / two.busy).toFixed(2)} × 2 machines), move to next frame mean ${f.frame.toFixed(2)} ms, ` +
        `95th percentile ${f.p95.toFixed(2)} ms (${f.count} moves)`,
    );
  }
  console.log('desk_drag: targets for 200 machines: main thread at most 2 × 2 machines, 95th percentile at most 20 ms');
} finally {
  await browser.close();
  server.close();
}
