// The actions of the root: each runs commands of the desktop program and
// turns a failure into a page log entry with the action's own text.
import { reasonText, withTimeLimit } from './helpers';
import type { PageLogLevel } from './log';
import type { RootActions, RootState } from './rootState';

export interface RootActionDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  update: (change: (s: RootState) => RootState) => void;
  logUi: (level: PageLogLevel, source: string, message: string) => void;
  applyTopology: (answer: unknown) => void;
  /** sync_with_daemon without a time limit; its failure goes to the caller. */
  resync: () => Promise<void>;
  current: () => RootState;
}

const serverPort = 24900;

export function createRootActions({
  invoke,
  update,
  logUi,
  applyTopology,
  resync,
  current,
}: RootActionDeps): RootActions {
  const attempt = async (
    run: () => Promise<void>,
    level: PageLogLevel,
    source: string,
    failure: string,
  ): Promise<void> => {
    try {
      await run();
    } catch (error) {
      logUi(level, source, `${failure}: ${reasonText(error)}`);
    }
  };

  const runRoleAction = async (step: () => Promise<void>, label: string): Promise<void> => {
    update((s) => ({ ...s, roleBusy: true }));
    try {
      await step();
    } catch (error) {
      logUi('error', 'Network', `${label}: ${reasonText(error)}`);
      throw error;
    } finally {
      update((s) => ({ ...s, roleBusy: false }));
    }
  };

  const answerText = (answer: unknown) => (typeof answer === 'string' ? answer : '');

  return {
    onMoveMachine: async (id, dx, dy) => {
      update((s) => ({
        ...s,
        machines: s.machines.map((m) =>
          m.id === id ? { ...m, monitors: m.monitors.map((d) => ({ ...d, x: d.x + dx, y: d.y + dy })) } : m,
        ),
      }));
      try {
        applyTopology(await invoke('move_machine', { machineId: id, dx, dy }));
      } catch (error) {
        logUi('error', 'Layout', `Failed to move ${id}: ${reasonText(error)}`);
        await resync().catch(() => {});
      }
    },
    onLink: (fromMonitor, fromEdge, toMonitor, toEdge) =>
      attempt(
        async () => applyTopology(await invoke('add_connection', { fromMonitor, fromEdge, toMonitor, toEdge })),
        'error',
        'Layout',
        'Failed to link the screens',
      ),
    onUnlink: (fromMonitor, fromEdge) =>
      attempt(
        async () => applyTopology(await invoke('remove_connection', { fromMonitor, fromEdge })),
        'error',
        'Layout',
        'Failed to remove the link',
      ),
    onToggleSharing: () =>
      attempt(
        async () => {
          const on = await invoke('toggle_capture');
          update((s) => ({ ...s, sharingInput: on === true }));
        },
        'error',
        'Input',
        'Failed to switch input sharing',
      ),
    onDetectDisplays: () =>
      attempt(
        async () => applyTopology(await invoke('refresh_monitors')),
        'error',
        'Layout',
        'Failed to detect displays',
      ),
    onStartServer: () =>
      runRoleAction(async () => {
        await invoke('start_server', { port: serverPort });
        update((s) => ({ ...s, mode: 'server' }));
      }, 'Failed to start the server'),
    onStopServer: () =>
      runRoleAction(async () => {
        await invoke('stop_server');
        update((s) => ({ ...s, mode: 'idle' }));
      }, 'Failed to stop the server').catch(() => {}),
    onConnect: (address) =>
      runRoleAction(async () => {
        if (current().mode === 'server') await invoke('stop_server');
        const answer = await invoke('connect_to_peer', { address });
        logUi('info', 'Network', answerText(answer));
        await resync();
      }, `Failed to connect to ${address}`),
    onDisconnectPeer: (id) =>
      attempt(
        async () => {
          const answer = await invoke('disconnect_peer', { machineId: id });
          logUi('info', 'Network', answerText(answer));
          await resync();
        },
        'error',
        'Network',
        `Failed to disconnect ${id}`,
      ),
    onStartDiscovery: async () => {
      update((s) => ({ ...s, isDiscovering: true }));
      setTimeout(() => update((s) => ({ ...s, isDiscovering: false })), 5500);
      try {
        await withTimeLimit(invoke('start_discovery'), 5000, 'Discovery');
      } catch (error) {
        update((s) => ({ ...s, isDiscovering: false }));
        logUi('error', 'Discovery', `Failed to look for servers: ${reasonText(error)}`);
      }
    },
    onAccept: (id) =>
      attempt(
        async () => {
          await invoke('accept_connection', { requestId: id });
          update((s) => ({ ...s, pendingRequests: s.pendingRequests.filter((r) => r.id !== id) }));
          await resync();
        },
        'error',
        'Server',
        `Failed to accept ${id}`,
      ),
    onReject: (id) =>
      attempt(
        async () => {
          await invoke('reject_connection', { requestId: id });
          update((s) => ({ ...s, pendingRequests: s.pendingRequests.filter((r) => r.id !== id) }));
        },
        'error',
        'Server',
        `Failed to decline ${id}`,
      ),
    onRename: async (id, name) => {
      update((s) => {
        const names = { ...s.names };
        if (name === '') delete names[id];
        else Object.defineProperty(names, id, { value: name, enumerable: true, writable: true, configurable: true });
        return { ...s, names };
      });
      await attempt(
        async () => void (await invoke('set_machine_name', { machineId: id, name })),
        'error',
        'UI',
        'Failed to save the name',
      );
    },
    onForget: (id) =>
      attempt(
        async () => applyTopology(await invoke('forget_machine', { machineId: id })),
        'error',
        'Layout',
        `Failed to forget ${id}`,
      ),
    onRemoveDisplay: (id) =>
      attempt(
        async () => applyTopology(await invoke('remove_monitor', { monitorId: id })),
        'error',
        'Layout',
        `Failed to remove display ${id}`,
      ),
    onTrustServerKey: (host) =>
      attempt(
        async () => logUi('warn', 'Network', answerText(await invoke('trust_server_key', { host }))),
        'error',
        'Network',
        `Failed to trust the new key of ${host}`,
      ),
    onClearLogs: () =>
      attempt(
        async () => {
          await invoke('clear_daemon_logs');
          update((s) => ({ ...s, logs: [] }));
        },
        'error',
        'UI',
        'Failed to clear the log',
      ),
  };
}
