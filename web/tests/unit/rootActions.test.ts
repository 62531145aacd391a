import { afterEach, describe, expect, it, vi } from 'vitest';
import { createRootActions } from '../../src/rootActions';
import { initialRootState, type RootActions, type RootState } from '../../src/rootState';
import { normalizeTopology } from '../../src/topology';

type Answer = { ok: unknown } | { error: string } | { never: true };

const topology = {
  machines: [
    { id: 'pc', name: 'pc', isLocal: true, monitors: [{ id: 'pc-1', x: 0, y: 0, width: 100, height: 100 }] },
    { id: 'lap', name: 'lap', monitors: [{ id: 'lap-1', x: 100, y: 0, width: 100, height: 100 }] },
  ],
  connections: [],
};

const request = {
  id: 'lap',
  address: '10.0.0.2:5000',
  machineName: 'lap',
  code: '',
  legacyCode: false,
  encryption: '',
};

function harness(answers: Record<string, Answer>, start: Partial<RootState> = {}) {
  let state: RootState = { ...initialRootState, ...normalizeTopology(topology), loading: false, ...start };
  const logs: Array<[string, string, string]> = [];
  const invoked: string[] = [];
  const invoke = (cmd: string): Promise<unknown> => {
    invoked.push(cmd);
    const answer = answers[cmd] ?? { ok: cmd.endsWith('daemon') || cmd.includes('connection') ? topology : null };
    if ('never' in answer) return new Promise(() => {});
    if ('error' in answer) return Promise.reject(answer.error);
    return Promise.resolve(answer.ok);
  };
  const applyTopology = (answer: unknown) => {
    state = { ...state, ...normalizeTopology(answer) };
  };
  const actions = createRootActions({
    invoke,
    update: (change) => {
      state = change(state);
    },
    logUi: (level, source, message) => logs.push([level, source, message]),
    applyTopology,
    resync: async () => applyTopology(await invoke('sync_with_daemon')),
    current: () => state,
  });
  return { actions, logs, invoked, state: () => state };
}

const reason = "The background service isn't running.";

afterEach(() => {
  vi.useRealTimers();
});

describe('failures of the root actions', () => {
  it.each([
    ['onMoveMachine', (a: RootActions) => a.onMoveMachine('lap', 5, 5), 'move_machine', 'Layout', 'Failed to move lap'],
    [
      'onLink',
      (a: RootActions) => a.onLink('pc-1', 'right', 'lap-1', 'left'),
      'add_connection',
      'Layout',
      'Failed to link the screens',
    ],
    [
      'onUnlink',
      (a: RootActions) => a.onUnlink('pc-1', 'right'),
      'remove_connection',
      'Layout',
      'Failed to remove the link',
    ],
    [
      'onToggleSharing',
      (a: RootActions) => a.onToggleSharing(),
      'toggle_capture',
      'Input',
      'Failed to switch input sharing',
    ],
    [
      'onDetectDisplays',
      (a: RootActions) => a.onDetectDisplays(),
      'refresh_monitors',
      'Layout',
      'Failed to detect displays',
    ],
    ['onStopServer', (a: RootActions) => a.onStopServer(), 'stop_server', 'Network', 'Failed to stop the server'],
    [
      'onDisconnectPeer',
      (a: RootActions) => a.onDisconnectPeer('lap'),
      'disconnect_peer',
      'Network',
      'Failed to disconnect lap',
    ],
    [
      'onStartDiscovery',
      (a: RootActions) => a.onStartDiscovery(),
      'start_discovery',
      'Discovery',
      'Failed to look for servers',
    ],
    ['onAccept', (a: RootActions) => a.onAccept('lap'), 'accept_connection', 'Server', 'Failed to accept lap'],
    [
      'onAccept, when the resync fails',
      (a: RootActions) => a.onAccept('lap'),
      'sync_with_daemon',
      'Server',
      'Failed to accept lap',
    ],
    ['onReject', (a: RootActions) => a.onReject('lap'), 'reject_connection', 'Server', 'Failed to decline lap'],
    ['onRename', (a: RootActions) => a.onRename('lap', 'Kitchen'), 'set_machine_name', 'UI', 'Failed to save the name'],
    ['onForget', (a: RootActions) => a.onForget('lap'), 'forget_machine', 'Layout', 'Failed to forget lap'],
    [
      'onRemoveDisplay',
      (a: RootActions) => a.onRemoveDisplay('lap-1'),
      'remove_monitor',
      'Layout',
      'Failed to remove display lap-1',
    ],
    [
      'onTrustServerKey',
      (a: RootActions) => a.onTrustServerKey('office'),
      'trust_server_key',
      'Network',
      'Failed to trust the new key of office',
    ],
    ['onClearLogs', (a: RootActions) => a.onClearLogs(), 'clear_daemon_logs', 'UI', 'Failed to clear the log'],
  ])('%s logs its own text and does not pass the failure on', async (_, run, failing, source, text) => {
    const { actions, logs } = harness({ [failing]: { error: reason } });
    await expect(run(actions)).resolves.toBeUndefined();
    expect(logs).toContainEqual(['error', source, `${text}: ${reason}`]);
  });

  it.each([
    ['onStartServer', (a: RootActions) => a.onStartServer(), 'start_server', 'Failed to start the server'],
    ['onConnect', (a: RootActions) => a.onConnect('10.0.0.9'), 'connect_to_peer', 'Failed to connect to 10.0.0.9'],
  ])('%s logs its failure and passes it on for the role menu', async (_, run, failing, text) => {
    const { actions, logs, state } = harness({ [failing]: { error: reason } });
    await expect(run(actions)).rejects.toBe(reason);
    expect(logs).toEqual([['error', 'Network', `${text}: ${reason}`]]);
    expect(state().roleBusy).toBe(false);
  });

  it('keeps a failed rename on the page and moves a machine before the daemon answers', async () => {
    const { actions, state } = harness({ set_machine_name: { error: reason }, move_machine: { never: true } });
    await actions.onRename('lap', 'Kitchen');
    expect(state().names).toEqual({ lap: 'Kitchen' });
    void actions.onMoveMachine('lap', 5, -7);
    expect(state().machines[1].monitors[0]).toMatchObject({ x: 105, y: -7 });
    expect(state().machines[0].monitors[0]).toMatchObject({ x: 0, y: 0 });
  });
});

describe('root actions that succeed', () => {
  it('stops the server before connecting, logs the answer and resyncs', async () => {
    const { actions, logs, invoked, state } = harness(
      { connect_to_peer: { ok: 'Connecting to 10.0.0.9:24900' } },
      { mode: 'server' },
    );
    const connecting = actions.onConnect('10.0.0.9');
    expect(state().roleBusy).toBe(true);
    await connecting;
    expect(state().roleBusy).toBe(false);
    expect(invoked).toEqual(['stop_server', 'connect_to_peer', 'sync_with_daemon']);
    expect(logs).toEqual([['info', 'Network', 'Connecting to 10.0.0.9:24900']]);
  });

  it.each([
    ['onStartServer', (a: RootActions) => a.onStartServer(), 'idle', 'server'],
    ['onStopServer', (a: RootActions) => a.onStopServer(), 'server', 'idle'],
  ] as const)('%s sets the role once the daemon agrees', async (_, run, before, after) => {
    const { actions, state } = harness({}, { mode: before });
    await run(actions);
    expect(state().mode).toBe(after);
  });

  it('takes an accepted or declined request off the list; only accepting resyncs', async () => {
    const { actions, invoked, state } = harness({}, { pendingRequests: [request, { ...request, id: 'tab' }] });
    await actions.onReject('tab');
    expect(state().pendingRequests.map((r) => r.id)).toEqual(['lap']);
    expect(invoked).toEqual(['reject_connection']);
    await actions.onAccept('lap');
    expect(state().pendingRequests).toEqual([]);
    expect(invoked).toEqual(['reject_connection', 'accept_connection', 'sync_with_daemon']);
  });

  it('removes a name given empty and clears the page log with the daemon log', async () => {
    const { actions, state } = harness({}, { names: { lap: 'Kitchen', pc: 'Desk' } });
    await actions.onRename('lap', '');
    expect(state().names).toEqual({ pc: 'Desk' });
    await actions.onClearLogs();
    expect(state().logs).toEqual([]);
  });

  it('shows a search for 5.5 s, or ends it at once when the command times out after 5 s', async () => {
    vi.useFakeTimers();
    const quick = harness({ start_discovery: { ok: 'Discovery started' } });
    await quick.actions.onStartDiscovery();
    expect(quick.state().isDiscovering).toBe(true);
    await vi.advanceTimersByTimeAsync(5499);
    expect(quick.state().isDiscovering).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(quick.state().isDiscovering).toBe(false);

    const silent = harness({ start_discovery: { never: true } });
    const searching = silent.actions.onStartDiscovery();
    await vi.advanceTimersByTimeAsync(5000);
    await searching;
    expect(silent.state().isDiscovering).toBe(false);
    expect(silent.logs).toEqual([['error', 'Discovery', 'Failed to look for servers: Error: Discovery timed out']]);
  });
});
