import { afterEach, beforeEach, describe, expect, it } from 'vitest';

type Posted = { cmd: string; args: Record<string, unknown> };

let posted: Posted[];
let reply: (call: Posted) => unknown;

beforeEach(() => {
  posted = [];
  reply = () => '{"ok":null}';
  const shellWindow = {
    webkit: {
      messageHandlers: {
        velkaro: {
          postMessage: async (message: string) => {
            const call = JSON.parse(message) as Posted;
            posted.push(call);
            return reply(call);
          },
        },
      },
    },
  };
  (globalThis as Record<string, unknown>).window = shellWindow;
});

afterEach(() => {
  delete (globalThis as Record<string, unknown>).window;
});

async function bridge() {
  return import('../../src/bridge');
}

describe('invoke', () => {
  it('posts the command and its arguments as one JSON text', async () => {
    const { invoke } = await bridge();
    await invoke('move_machine', { machineId: 'a', dx: 1, dy: -2 });
    expect(posted).toEqual([{ cmd: 'move_machine', args: { machineId: 'a', dx: 1, dy: -2 } }]);
  });

  it.each([
    ['an answer', '{"ok":{"machines":[]}}', { value: { machines: [] } }],
    ['an empty answer', '{"ok":null}', { value: null }],
    ['a broken answer', '{"ok":undefined}', { error: 'The shell gave an unreadable answer to cmd.' }],
    ['a failure', '{"error":"Machine not found"}', { error: 'Machine not found' }],
    ['a failure that is not text', '{"error":42}', { error: '42' }],
    ['text that is not JSON', '<html>', { error: 'The shell gave an unreadable answer to cmd.' }],
    ['a reply of neither kind', '{"result":1}', { error: 'The shell gave an unreadable answer to cmd.' }],
    ['no reply', undefined, { error: 'The shell gave an unreadable answer to cmd.' }],
  ])('reads %s', async (_, text, outcome) => {
    const { invoke } = await bridge();
    reply = () => text;
    const result = await invoke('cmd').then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    );
    expect(result).toEqual(outcome);
  });

  it('fails outside the shell and says so', async () => {
    delete (globalThis as Record<string, unknown>).window;
    (globalThis as Record<string, unknown>).window = {};
    const { invoke, isInShell } = await bridge();
    expect(isInShell()).toBe(false);
    await expect(invoke('get_platform')).rejects.toBe('The page is not running inside the Velkaro window.');
  });
});

describe('events', () => {
  it('delivers payload texts as data, drops what is not JSON and ends the subscription by its id', async () => {
    const { listen } = await bridge();
    reply = (call) => (call.cmd === 'plugin:event|listen' ? '{"ok":17}' : '{"ok":null}');
    const received: unknown[] = [];
    const end = await listen('daemon-error', (payload) => received.push(payload));
    const listener = posted[0].args.listener;
    expect(posted[0]).toEqual({ cmd: 'plugin:event|listen', args: { event: 'daemon-error', listener } });

    const { deliver } = (globalThis as unknown as { window: { __velkaro: { deliver: Function } } }).window.__velkaro;
    deliver(listener, 'daemon-error', '"<b>down</b>"');
    deliver(listener, 'daemon-error', '"); throw 1; ("');
    deliver(listener, 'daemon-error', '{broken');
    deliver(listener, 'daemon-error', '');
    deliver('no such listener', 'daemon-error', '"lost"');
    expect(received).toEqual(['<b>down</b>', '); throw 1; (', null]);

    end();
    end();
    await Promise.resolve();
    deliver(listener, 'daemon-error', '"after"');
    expect(received).toHaveLength(3);
    expect(posted.filter((c) => c.cmd === 'plugin:event|unlisten')).toEqual([
      { cmd: 'plugin:event|unlisten', args: { event: 'daemon-error', id: 17 } },
    ]);
  });

  it('asks for a native menu and answers the chosen id', async () => {
    const { popupMenu } = await bridge();
    reply = (call) => (call.cmd === 'plugin:menu|new' ? '{"ok":"m1"}' : '{"ok":"entry-2"}');
    const chosen = await popupMenu([{ id: 'entry-0', text: 'Details', enabled: true }, { item: 'Separator' }]);
    expect(chosen).toBe('entry-2');
    expect(posted).toEqual([
      {
        cmd: 'plugin:menu|new',
        args: { items: [{ id: 'entry-0', text: 'Details', enabled: true }, { item: 'Separator' }] },
      },
      { cmd: 'plugin:menu|popup', args: { menu: 'm1' } },
    ]);
  });
});
