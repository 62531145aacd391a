// The desk in Chromium against the stand-in shell: the gestures of the layout
// editor and the calls they make, the read-only client role, zoom and fit,
// the readout and the pointer, odd layouts, and screenshots of the desk.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { shotsDir, type PageOptions } from '../support/browser';
import { usePages } from '../support/pages';

interface StandIn {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  menusShown: unknown[][];
  answer(cmd: string, spec: unknown): void;
  release(key: string, spec: unknown): void;
  emit(event: string, payload?: unknown): void;
  callsOf(cmd: string): Array<Record<string, unknown>>;
  chooseMenuItem(text: string): void;
}

/** The page's window with the stand-in shell (types only: the casts vanish in the page's own code). */
type Shell = Window & { __standIn: StandIn };

const openLoaded = usePages();

const display = (id: string, machineId: string, name: string, x: number, y: number, extra = {}) => ({
  id,
  machineId,
  name,
  x,
  y,
  width: 1920,
  height: 1080,
  scale: 1,
  ...extra,
});

// This machine with two displays side by side, and machine-b with one display
// 400 topology pixels to their right (and 200 lower, so that nothing is level).
const machines = [
  {
    id: 'local',
    name: 'this-pc',
    isLocal: true,
    status: 'connected',
    monitors: [display('local-mon-1', 'local', 'DP-1', 0, 0), display('local-mon-2', 'local', 'DP-2', 1920, 0)],
  },
  {
    id: 'machine-b',
    name: 'machine-b',
    isLocal: false,
    status: 'connected',
    monitors: [display('machine-b-1', 'machine-b', 'B-1', 4240, 200, { scale: 1.5 })],
  },
];
const link = { fromMonitor: 'local-mon-2', fromEdge: 'right', toMonitor: 'machine-b-1', toEdge: 'left' };
const unlinked = { machines, connections: [] };
const linked = { machines, connections: [link] };

const clientStatus = {
  isIdle: false,
  isServer: false,
  inputEnabled: true,
  connectedServer: { id: 'machine-b', name: 'machine-b', address: '192.168.1.9:24900', port: 24900 },
  connectedPeers: [],
  pendingRequests: [],
  discoveredServers: [],
  inputTransferred: false,
};

function layoutAnswers(topology: unknown, extra: Record<string, unknown> = {}) {
  return {
    sync_with_daemon: { ok: topology },
    refresh_monitors: { ok: topology },
    move_machine: { ok: topology },
    add_connection: { ok: topology },
    remove_connection: { ok: topology },
    remove_monitor: { ok: topology },
    get_daemon_logs: { ok: [] },
    ...extra,
  };
}

async function openDesk(topology: unknown = unlinked, options: PageOptions & { extra?: Record<string, unknown> } = {}) {
  return openLoaded({
    ...options,
    answers: { ...layoutAnswers(topology, options.extra), ...options.answers },
  });
}

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

async function box(page: Page, displayId: string): Promise<Box> {
  const found = await page.locator(`.desk-screen[data-display="${displayId}"]`).boundingBox();
  if (!found) throw new Error(`${displayId} is not drawn`);
  return found;
}

const middle = (b: Box) => ({
  x: b.x + b.width / 2,
  y: b.y + b.height / 2,
});

async function drag(page: Page, from: { x: number; y: number }, ...to: Array<{ x: number; y: number }>) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (const point of to) await page.mouse.move(point.x, point.y, { steps: 4 });
  await page.mouse.up();
}

const callsOf = (page: Page, cmd: string) =>
  page.evaluate((c) => (window as unknown as Shell).__standIn.callsOf(c), cmd);

const emit = (page: Page, event: string, payload?: unknown) =>
  page.evaluate(([e, p]) => (window as unknown as Shell).__standIn.emit(e as string, p), [event, payload]);

/** The middle of a link's connector from local-mon-2's right edge to machine-b's left edge. */
const connectorOf = (right: Box, b: Box) => ({
  x: (right.x + right.width + b.x) / 2,
  y: (right.y + right.height / 2 + b.y + b.height / 2) / 2,
});

/** Every layout-changing call the page made so far. */
async function edits(page: Page) {
  const all = await page.evaluate(() =>
    (window as unknown as Shell).__standIn.calls.map((c) => ({ cmd: c.cmd, args: c.args })),
  );
  return all.filter((c) => ['move_machine', 'add_connection', 'remove_connection'].includes(c.cmd));
}

/** Zooms with the wheel over a point until the scale is 1 (the display is drawn at its own size). */
async function zoomToOne(page: Page, at: { x: number; y: number }) {
  await page.mouse.move(at.x, at.y);
  for (let i = 0; i < 30; i++) await page.mouse.wheel(0, -100);
  await expect.poll(async () => (await box(page, 'machine-b-1')).width).toBe(1920);
}

describe('editing the layout', () => {
  it('drags machine-b 50 canvas pixels left and sends one move, snapped flush to the local display', async () => {
    const { page } = await openDesk();
    const b = middle(await box(page, 'machine-b-1'));
    await drag(page, b, { x: b.x - 50, y: b.y });
    await expect.poll(() => edits(page)).toEqual([
      { cmd: 'move_machine', args: { machineId: 'machine-b', dx: -400, dy: 0 } },
    ]);
  });

  it('takes a press moved 2 pixels for a click: nothing is sent and the details open', async () => {
    const { page } = await openDesk();
    const b = middle(await box(page, 'machine-b-1'));
    await drag(page, b, { x: b.x + 2, y: b.y });
    await page.getByRole('complementary', { name: 'machine-b details' }).waitFor();
    expect(await edits(page)).toEqual([]);
    expect(await page.locator('.desk-screen-label .desk-dim').allTextContents()).toEqual(['1920 × 1080 @1.5x']);
  });

  it('rounds a drop at (10.5, -2.5) to (11, -2); a second drop sends a second move while the first waits', async () => {
    const { page } = await openDesk(unlinked, { extra: { move_machine: { held: 'move' } } });
    const start = middle(await box(page, 'machine-b-1'));
    await zoomToOne(page, start);
    const atOne = await box(page, 'machine-b-1');
    // Out of the 3-pixel threshold first, then back to the fractional offset.
    await drag(page, start, { x: start.x + 40, y: start.y + 40 }, { x: start.x + 10.5, y: start.y - 2.5 });
    await expect.poll(() => callsOf(page, 'move_machine')).toEqual([{ machineId: 'machine-b', dx: 11, dy: -2 }]);
    // While the move is under way the machine is drawn once at the dropped place, not moved twice.
    const moved = await box(page, 'machine-b-1');
    expect(moved.x).toBeCloseTo(atOne.x + 11, 6);
    expect(moved.y).toBeCloseTo(atOne.y - 2, 6);
    const again = middle(moved);
    await drag(page, again, { x: again.x + 40, y: again.y }, { x: again.x + 5, y: again.y });
    await expect.poll(() => callsOf(page, 'move_machine')).toEqual([
      { machineId: 'machine-b', dx: 11, dy: -2 },
      { machineId: 'machine-b', dx: 5, dy: 0 },
    ]);
  });

  it('sends nothing for a drag that ends where it began, or one whose pointer is cancelled', async () => {
    const { page } = await openDesk();
    const b = middle(await box(page, 'machine-b-1'));
    await drag(page, b, { x: b.x + 60, y: b.y + 60 }, b);
    await page.mouse.move(b.x, b.y);
    await page.mouse.down();
    await page.mouse.move(b.x - 80, b.y + 30, { steps: 4 });
    await page.locator('.desk-canvas').dispatchEvent('pointercancel', { pointerId: 1, isPrimary: true });
    await page.mouse.up();
    await page.clock.runFor(10);
    expect(await edits(page)).toEqual([]);
    // The cancelled drag is drawn back at its place.
    expect(middle(await box(page, 'machine-b-1'))).toEqual(b);
  });

  it('links the local right display to machine-b by a drag from 8 pixels inside its right edge', async () => {
    const { page } = await openDesk();
    const right = await box(page, 'local-mon-2');
    const b = await box(page, 'machine-b-1');
    const from = { x: right.x + right.width - 8, y: right.y + right.height / 2 };
    await page.mouse.move(from.x, from.y);
    // Hovering the edge shows its mark and the tip.
    await expect.poll(() => page.locator('.desk-tip').textContent()).toBe('Drag to an edge of another machine to link');
    expect(await page.locator('.desk-screen.edge-x').count()).toBe(1);
    await drag(page, from, { x: b.x + 1, y: b.y + b.height / 2 });
    await expect.poll(() => edits(page)).toEqual([
      {
        cmd: 'add_connection',
        args: { fromMonitor: 'local-mon-2', fromEdge: 'right', toMonitor: 'machine-b-1', toEdge: 'left' },
      },
    ]);
  });

  it('links nothing when a link drag ends on the own machine or the empty desk', async () => {
    const { page } = await openDesk();
    const right = await box(page, 'local-mon-2');
    const left = await box(page, 'local-mon-1');
    const from = { x: right.x + right.width - 8, y: right.y + right.height / 2 };
    await drag(page, from, { x: left.x + 2, y: left.y + left.height / 2 });
    await drag(page, from, { x: from.x + 20, y: from.y + 300 });
    await page.clock.runFor(10);
    expect(await edits(page)).toEqual([]);
  });

  it('drags the machine from 8 pixels inside the edge that faces its other display, never a link', async () => {
    const { page } = await openDesk();
    const left = await box(page, 'local-mon-1');
    const from = { x: left.x + left.width - 8, y: left.y + left.height / 2 };
    await drag(page, from, { x: from.x, y: from.y + 60 });
    await expect.poll(() => edits(page)).toHaveLength(1);
    const [move] = await edits(page);
    expect(move.cmd).toBe('move_machine');
    expect(move.args).toMatchObject({ machineId: 'local', dx: 0 });
  });

  it.each([
    ['the middle of its connector', 'connector'],
    ['a press up to 4 pixels inside its linked edge', 'edge'],
  ])('selects a link by %s and removes it with Delete', async (_, where) => {
    const { page } = await openDesk(linked);
    const right = await box(page, 'local-mon-2');
    const b = await box(page, 'machine-b-1');
    const at =
      where === 'connector'
        ? connectorOf(right, b)
        : { x: right.x + right.width - 3.9, y: right.y + right.height / 2 };
    await drag(page, at, { x: at.x + 40, y: at.y + 40 });
    const plate = page.locator('.desk-link-plate');
    await expect.poll(() => plate.textContent()).toBe('LinkRemove');
    await page.keyboard.press('Delete');
    await expect.poll(() => edits(page)).toEqual([
      { cmd: 'remove_connection', args: { fromMonitor: 'local-mon-2', fromEdge: 'right' } },
    ]);
    expect(await plate.count()).toBe(0);
  });

  it('removes a link from its plate and from its context menu', async () => {
    const { page } = await openDesk(linked);
    const right = await box(page, 'local-mon-2');
    const b = await box(page, 'machine-b-1');
    const connector = connectorOf(right, b);
    const removal = { cmd: 'remove_connection', args: { fromMonitor: 'local-mon-2', fromEdge: 'right' } };
    await page.mouse.click(connector.x, connector.y);
    await page.locator('.desk-link-plate').getByRole('button', { name: 'Remove' }).click();
    await expect.poll(() => edits(page)).toEqual([removal]);
    expect(await page.locator('.desk-link-plate').count()).toBe(0);
    // The answer still holds the link, so it is drawn again and its menu removes it.
    await page.evaluate(() => {
      (window as unknown as Shell).__standIn.chooseMenuItem('Remove link');
    });
    await page.mouse.click(connector.x, connector.y, { button: 'right' });
    await expect.poll(() => edits(page)).toEqual([removal, removal]);
    expect(await page.evaluate(() => (window as unknown as Shell).__standIn.menusShown.length)).toBe(1);
  });

  it('removes a display that is not detected from its machine menu', async () => {
    const away = {
      machines: [
        machines[0],
        { ...machines[1], status: 'disconnected', monitors: [{ ...machines[1].monitors[0], absent: true }] },
      ],
      connections: [],
    };
    const { page } = await openDesk(away);
    const b = page.locator('.desk-screen[data-display="machine-b-1"]');
    expect(await b.getAttribute('class')).toContain('away');
    expect(await b.getAttribute('title')).toBe('\u2068B-1\u2069, not detected');
    await page.evaluate(() => (window as unknown as Shell).__standIn.chooseMenuItem('Remove display'));
    await b.click({ button: 'right' });
    await expect.poll(() => callsOf(page, 'remove_monitor')).toEqual([{ monitorId: 'machine-b-1' }]);
    const shown = (await page.evaluate(() => (window as unknown as Shell).__standIn.menusShown)) as Array<
      Array<Record<string, unknown>>
    >;
    expect(shown[0].map((item) => item.text ?? item.item)).toEqual([
      'Details',
      'Separator',
      'Remove display',
      'Separator',
      'Forget',
    ]);
  });
});

describe('the client role', () => {
  it('makes no call for any gesture, selects machines and shows no menu on a link', async () => {
    const { page } = await openDesk(linked, { extra: { get_daemon_status: { ok: clientStatus } } });
    // In the client role the displays do not offer to move.
    await expect.poll(() => page.locator('.desk-screen.movable').count()).toBe(0);
    expect(await page.locator('.desk-screen').count()).toBe(3);
    let b = await box(page, 'machine-b-1');
    await drag(page, middle(b), { x: middle(b).x - 50, y: middle(b).y });
    await page.getByRole('complementary', { name: 'machine-b details' }).waitFor();
    expect(await page.locator('.desk-screen.dragging').count()).toBe(0);

    // The panel narrowed the view: measure again.
    const right = await box(page, 'local-mon-2');
    b = await box(page, 'machine-b-1');
    await drag(page, { x: right.x + right.width - 8, y: right.y + 20 }, { x: b.x + 1, y: b.y + 20 });
    await page.getByRole('complementary', { name: 'this-pc details' }).waitFor();
    expect(await page.locator('.desk-tip').count()).toBe(0);

    const connector = connectorOf(right, b);
    await page.mouse.click(connector.x, connector.y, { button: 'right' });
    await page.mouse.click(connector.x, connector.y);
    await expect.poll(() => page.locator('.desk-link-plate').textContent()).toBe('Link');
    await page.keyboard.press('Delete');
    await page.clock.runFor(10);
    expect(await page.evaluate(() => (window as unknown as Shell).__standIn.menusShown)).toEqual([]);
    expect(await edits(page)).toEqual([]);
  });
});

describe('view', () => {
  it('zooms about the pointer, keeps the zoom when a machine arrives, and fits again on "Fit"', async () => {
    const { page } = await openDesk();
    const before = await box(page, 'machine-b-1');
    const at = { x: before.x + before.width * 0.25, y: before.y + before.height * 0.75 };
    await page.mouse.move(at.x, at.y);
    await page.mouse.wheel(0, -100);
    await expect.poll(async () => (await box(page, 'machine-b-1')).width).toBeGreaterThan(before.width);
    const zoomed = await box(page, 'machine-b-1');
    expect(zoomed.width / before.width).toBeCloseTo(1.12, 2);
    expect((at.x - zoomed.x) / zoomed.width).toBeCloseTo(0.25, 2);
    expect((at.y - zoomed.y) / zoomed.height).toBeCloseTo(0.75, 2);

    const withC = {
      machines: [
        ...machines,
        {
          id: 'machine-c',
          name: 'machine-c',
          isLocal: false,
          status: 'connected',
          monitors: [display('machine-c-1', 'machine-c', 'C-1', -6000, 0)],
        },
      ],
      connections: [],
    };
    await page.evaluate((topology) => {
      (window as unknown as Shell).__standIn.answer('sync_with_daemon', { ok: topology });
      (window as unknown as Shell).__standIn.emit('topology-updated');
    }, withC);
    await page.locator('.desk-screen[data-display="machine-c-1"]').waitFor();
    expect(await box(page, 'machine-b-1')).toEqual(zoomed);

    await page.locator('.desk-strip').getByRole('button', { name: 'Fit', exact: true }).click();
    await expect.poll(async () => (await box(page, 'machine-b-1')).width).toBeLessThan(before.width);

    // The fit cleared the moved view: the layout without machine-c refits to the first view.
    await page.evaluate((topology) => {
      (window as unknown as Shell).__standIn.answer('sync_with_daemon', { ok: topology });
      (window as unknown as Shell).__standIn.emit('topology-updated');
    }, unlinked);
    await expect.poll(() => box(page, 'machine-b-1')).toEqual(before);
  });

  it.each([
    ['Zoom in', 1.25],
    ['Zoom out', 1 / 1.25],
  ])('"%s" zooms by %s about the middle of the part of the canvas that the panel leaves', async (name, factor) => {
    const { page } = await openDesk();
    await page.getByRole('button', { name: 'Diagnostics', exact: true }).click();
    await expect.poll(() => page.locator('.desk-scale-caption').textContent()).toBe('1000 px');
    const canvas = (await page.locator('.desk-canvas').boundingBox())!;
    const centre = { x: canvas.x + (canvas.width - 460) / 2, y: canvas.y + canvas.height / 2 };
    const before = await box(page, 'machine-b-1');
    await page.locator('.desk-strip').getByRole('button', { name }).click();
    await expect.poll(async () => (await box(page, 'machine-b-1')).width).not.toBe(before.width);
    const after = await box(page, 'machine-b-1');
    expect(after.width / before.width).toBeCloseTo(factor, 3);
    expect((centre.x - after.x) / after.width).toBeCloseTo((centre.x - before.x) / before.width, 3);
    expect((centre.y - after.y) / after.height).toBeCloseTo((centre.y - before.y) / before.height, 3);
  });

  it('refits into the area beside the diagnostics panel and shows the readout there', async () => {
    const { page } = await openDesk();
    const before = await box(page, 'machine-b-1');
    expect(await page.locator('.desk-readout').count()).toBe(0);
    await page.getByRole('button', { name: 'Diagnostics', exact: true }).click();
    await expect.poll(() => page.locator('.desk-scale-caption').textContent()).toBe('1000 px');
    const narrow = await box(page, 'machine-b-1');
    expect(narrow.width).toBeLessThan(before.width);
    // Right of the narrowed view: 460 pixels of panel and the right margin.
    expect(narrow.x + narrow.width).toBeLessThanOrEqual(1200 - 460 - 72 + 1);

    const readout = page.locator('.desk-readout-line');
    expect(await readout.count()).toBe(0);
    await emit(page, 'input-position', { machineId: 'machine-b', x: 4340.5, y: 299.5 });
    await expect.poll(() => readout.textContent()).toBe('Pointer  \u2068machine-b\u2069 · \u2068B-1\u2069 · 101, 100');
    await emit(page, 'input-position', { machineId: 'machine-b', x: -7, y: 99999 });
    await expect.poll(() => readout.textContent()).toBe('Pointer  \u2068machine-b\u2069 · -7, 99999');

    await page.getByRole('button', { name: 'Close diagnostics' }).click();
    await expect.poll(() => box(page, 'machine-b-1')).toEqual(before);
  });

  it('draws the pointer marker where the daemon reports it, with a trail that fades within 700 ms', async () => {
    const { page } = await openDesk();
    const b = await box(page, 'machine-b-1');
    for (const [i, x] of [4240, 4740, 5240, 5740].entries()) {
      if (i > 0) await page.clock.runFor(100);
      await emit(page, 'input-position', { machineId: 'machine-b', x, y: 740 });
    }
    const marker = page.locator('.desk-cursor');
    await expect.poll(() => page.locator('.desk-overlay line').count()).toBe(3);
    // The marker's place: the last position mapped through the view.
    const transform = await marker.evaluate((el) => (el as SVGGElement).style.transform);
    const [, mx, my] = /translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(transform)!.map(Number);
    const canvas = (await page.locator('.desk-canvas').boundingBox())!;
    expect(canvas.x + mx).toBeCloseTo(b.x + (1500 / 1920) * b.width, 0);
    expect(canvas.y + my).toBeCloseTo(b.y + b.height / 2, 0);
    const opacities = await page
      .locator('.desk-overlay line')
      .evaluateAll((lines) => lines.map((l) => Number(l.getAttribute('opacity'))));
    expect(opacities[0]).toBeLessThan(opacities[2]);
    await page.clock.runFor(800);
    await expect.poll(() => page.locator('.desk-overlay line').count()).toBe(0);
    expect(await marker.count()).toBe(1);
    // The machine under the pointer is lit: its note says so, and its display shows it.
    const label = page.locator('.desk-group-label', { hasText: 'machine-b' });
    expect(await label.textContent()).toBe('machine-bpointer is here');
    expect(await page.locator('.desk-screen.lit').count()).toBe(1);
    // A pending request of the machine comes first in its note.
    await emit(page, 'connection-request', { id: 'machine-b', address: '192.168.1.9:51000', code: '123456' });
    await expect.poll(() => label.textContent()).toBe('machine-basks to connect · pointer is here');
  });

  it('opens the desk menu with "Fit to window" in front, which fits even after a zoom', async () => {
    const { page } = await openDesk();
    const before = await box(page, 'machine-b-1');
    await page.mouse.move(600, 700);
    await page.mouse.wheel(0, 100);
    await expect.poll(async () => (await box(page, 'machine-b-1')).width).toBeLessThan(before.width);
    await page.evaluate(() => {
      (window as unknown as Shell).__standIn.chooseMenuItem('Fit to window');
    });
    await page.mouse.click(600, 700, { button: 'right' });
    await expect.poll(() => box(page, 'machine-b-1')).toEqual(before);
    // The toolbar keeps the page's own rule: no menu there.
    await page.locator('.desk-strip').getByRole('button', { name: 'Fit', exact: true }).click({ button: 'right' });
    await page.clock.runFor(10);
    expect(await page.evaluate(() => (window as unknown as Shell).__standIn.menusShown.length)).toBe(1);
  });

  it('pans the view by a drag on the empty desk and takes a click there for no selection', async () => {
    const { page } = await openDesk();
    const before = await box(page, 'machine-b-1');
    await page.mouse.click(middle(before).x, middle(before).y);
    const details = page.getByRole('complementary', { name: 'machine-b details' });
    await details.waitFor();
    const b = await box(page, 'machine-b-1');
    await drag(page, { x: 600, y: 700 }, { x: 650, y: 680 });
    const panned = await box(page, 'machine-b-1');
    expect(panned.x).toBeCloseTo(b.x + 50, 6);
    expect(panned.y).toBeCloseTo(b.y - 20, 6);
    expect(panned.width).toBe(b.width);
    expect(await details.count()).toBe(1);
    await page.mouse.click(600, 700);
    await expect.poll(() => details.count()).toBe(0);
    expect(await edits(page)).toEqual([]);
  });
});

describe('odd layouts', () => {
  it('draws or skips displays far out, tiny or many, names of markup, and never fails', async () => {
    const markup = '<img src=x onerror="window.__ranInjected=true">';
    const many = Array.from({ length: 2000 }, (_, i) =>
      display(`m-${i}`, 'many', `M${i}`, (i % 50) * 2000, Math.floor(i / 50) * 1200),
    );
    const far = [display('far-1', 'far', markup, -2e9, -2e9), display('far-2', 'far', 'x'.repeat(10240), 2e9, 2e9)];
    const tiny = [{ ...display('tiny-1', 'tiny', 'T', 5, 5), width: 1, height: 1 }];
    const topology = {
      machines: [
        { id: 'far', name: markup, isLocal: true, status: 'connected', monitors: far },
        { id: 'tiny', name: 'tiny', isLocal: false, status: 'connected', monitors: tiny },
        { id: 'none', name: 'no displays', isLocal: false, status: 'disconnected', monitors: [] },
        { id: 'many', name: 'many', isLocal: false, status: 'disconnected', monitors: many },
      ],
      connections: [
        { fromMonitor: 'far-1', fromEdge: 'right', toMonitor: 'gone', toEdge: 'left' },
        { fromMonitor: 'far-1', fromEdge: 'right', toMonitor: 'tiny-1', toEdge: 'left' },
      ],
    };
    const { page, errors } = await openDesk(topology);
    await expect.poll(() => page.locator('.desk-screen').count()).toBe(2003);
    expect(await page.locator('.desk-link').count()).toBe(1);
    expect(await page.locator('.desk-group-name').allTextContents()).toEqual([markup, 'tiny', 'many']);
    const farTitle = await page.locator('.desk-screen[data-display="far-1"]').getAttribute('title');
    expect(farTitle).toBe(`\u2068${markup}\u2069, 1920 × 1080`);
    expect(await page.locator('img').count()).toBe(0);
    // The far layout fits below the zoom range: the scale bar is at its longest.
    await page.getByRole('button', { name: 'Diagnostics', exact: true }).click();
    await expect.poll(() => page.locator('.desk-scale-caption').textContent()).toBe('10000 px');
    await page.locator('.desk-strip').getByRole('button', { name: 'Zoom in' }).click();
    await drag(page, middle(await box(page, 'm-0')), { x: 700, y: 500 });
    await page.clock.runFor(10);
    expect(errors).toEqual([]);
    expect(await page.locator('#fatal-error-overlay').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __ranInjected?: boolean }).__ranInjected)).toBeUndefined();
  });

  it('moves the machine that holds a display whose record names another machine', async () => {
    const odd = {
      machines: [machines[0], { ...machines[1], monitors: [{ ...machines[1].monitors[0], machineId: 'local' }] }],
      connections: [],
    };
    const { page } = await openDesk(odd);
    const b = middle(await box(page, 'machine-b-1'));
    await drag(page, b, { x: b.x, y: b.y + 100 });
    await expect.poll(() => callsOf(page, 'move_machine')).toHaveLength(1);
    expect((await callsOf(page, 'move_machine'))[0].machineId).toBe('machine-b');
  });

  it('shows only the toolbar without displays, and its menus still work', async () => {
    const { page } = await openDesk({
      machines: [{ id: 'local', name: 'pc', isLocal: true, monitors: [] }],
      connections: [],
    });
    expect(await page.locator('.desk-screen, .desk-group-label').count()).toBe(0);
    const strip = page.locator('.desk-strip');
    await strip.getByRole('button', { name: 'Fit', exact: true }).click();
    await strip.getByRole('button', { name: 'Zoom in' }).click();
    await strip.getByRole('button', { name: 'Detect displays' }).click();
    await expect.poll(() => callsOf(page, 'refresh_monitors')).toHaveLength(1);
    await page.mouse.click(600, 500, { button: 'right' });
    await expect.poll(() => page.evaluate(() => (window as unknown as Shell).__standIn.menusShown.length)).toBe(1);
  });
});

describe('what stays in view', () => {
  // Twelve machines that overlap nowhere, packed so closely that labels meet
  // displays and each other: rows 42 canvas pixels apart, every other row
  // shifted by half a machine.
  const packed = {
    machines: Array.from({ length: 12 }, (_, i) => {
      const id = i === 0 ? 'local' : `workstation-${i}`;
      const row = Math.floor(i / 4);
      const x = (i % 4) * 2100 + (row % 2) * 1000;
      return {
        id,
        name: i === 0 ? 'this-pc' : `workstation-${i} in the lab`,
        isLocal: i === 0,
        status: 'connected',
        monitors: [display(`${id}-1`, id, `D${i}`, x, row * 1400)],
      };
    }),
    connections: [],
  };

  it('draws every label of a packed desk above the displays and no label over another', async () => {
    const { page } = await openDesk(packed);
    await expect.poll(() => page.locator('.desk-group-label').count()).toBe(12);
    // Labels let the pointer through; for the probe they take it, so that the topmost element answers.
    await page.addStyleTag({ content: '.desk-group-label, .desk-group-label * { pointer-events: auto !important; }' });
    const seen = await page.evaluate(() =>
      [...document.querySelectorAll('.desk-group-label')].map((label) => {
        const r = label.getBoundingClientRect();
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        const name = label.querySelector('.desk-group-name')!.textContent;
        return { name, visible: top?.closest('.desk-group-label') === label };
      }),
    );
    expect(seen.filter((l) => !l.visible)).toEqual([]);
    const boxes = await page.locator('.desk-group-label').evaluateAll((labels) =>
      labels.map((l) => {
        const { left, right, top, bottom } = l.getBoundingClientRect();
        return { left, right, top, bottom };
      }),
    );
    for (const [i, a] of boxes.entries())
      for (const b of boxes.slice(i + 1))
        expect(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom).toBe(false);

    mkdirSync(shotsDir, { recursive: true });
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    await page.screenshot({ path: join(shotsDir, 'desk-twelve-machines.png') });
  });

  it('shows the whole focus ring of every control reached by Tab, in both schemes', async () => {
    for (const colorScheme of ['light', 'dark'] as const) {
      const { page } = await openDesk(linked, { colorScheme });
      const clipped: string[] = [];
      const reached = new Set<string>();
      for (let i = 0; i < 30; i++) {
        await page.keyboard.press('Tab');
        const ring = await page.evaluate(() => {
          const el = document.activeElement as HTMLElement | null;
          if (!el || el === document.body) return null;
          const style = getComputedStyle(el);
          const grow = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
          const r = el.getBoundingClientRect();
          const box = { left: r.left - grow, top: r.top - grow, right: r.right + grow, bottom: r.bottom + grow };
          const inside = (c: { left: number; top: number; right: number; bottom: number }) =>
            box.left >= c.left && box.top >= c.top && box.right <= c.right && box.bottom <= c.bottom;
          let clipper: string | null = inside({ left: 0, top: 0, right: innerWidth, bottom: innerHeight })
            ? null
            : 'the window';
          for (let a = el.parentElement; a && !clipper; a = a.parentElement) {
            const o = getComputedStyle(a);
            if (o.overflowX !== 'visible' || o.overflowY !== 'visible')
              if (!inside(a.getBoundingClientRect())) clipper = a.className;
          }
          return {
            name: el.getAttribute('aria-label') ?? el.textContent ?? '',
            style: style.outlineStyle,
            clipper,
          };
        });
        if (!ring) continue;
        reached.add(ring.name);
        expect(ring.style).toBe('solid');
        if (ring.clipper !== null) clipped.push(`${ring.name} by ${ring.clipper}`);
      }
      expect([...reached]).toEqual(expect.arrayContaining(['Detect displays', 'Zoom out', 'Fit', 'Zoom in']));
      expect(clipped).toEqual([]);
    }
  });
});

describe('screenshots', () => {
  it('saves the desk with a selected machine and with a selected link, light and dark', async () => {
    mkdirSync(shotsDir, { recursive: true });
    for (const colorScheme of ['light', 'dark'] as const) {
      const { page } = await openDesk(linked, { colorScheme });
      await emit(page, 'input-position', { machineId: 'local', x: 2500, y: 600 });
      const b = await box(page, 'machine-b-1');
      await page.mouse.click(middle(b).x, middle(b).y);
      await page.getByRole('complementary', { name: 'machine-b details' }).waitFor();
      await page.evaluate(() => document.fonts.ready.then(() => undefined));
      await page.screenshot({ path: join(shotsDir, `desk-machine-${colorScheme}.png`) });

      const right = await box(page, 'local-mon-2');
      const now = await box(page, 'machine-b-1');
      const connector = connectorOf(right, now);
      await page.mouse.click(connector.x, connector.y);
      await page.locator('.desk-link-plate').waitFor();
      // The machine panel closed and the view widened again; hover the top edge for its mark and the tip.
      const top = await box(page, 'local-mon-2');
      await page.mouse.move(top.x + 20, top.y + 4);
      await page.screenshot({ path: join(shotsDir, `desk-link-${colorScheme}.png`) });
    }
  });
});
