// The root of the main window: holds the page's whole state, keeps it in step
// with the daemon (start-up load, a poll every 2 s, event subscriptions) and
// offers every action that changes the daemon or the layout.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invoke, listen } from './bridge';
import { DeskWindow } from './DeskWindow';
import { isRecord, reasonText, withTimeLimit } from './helpers';
import { addEntry, daemonEntry, pageEntry, type PageLogEntry, type PageLogLevel } from './log';
import type { TopologyConnection, TopologyMachine } from './records';
import { applyStatus, modeOf, toInputPosition, toRequest, toServer, type StatusState } from './status';
import { normalizeTopology } from './topology';

export interface RootState extends StatusState {
  machines: TopologyMachine[];
  connections: TopologyConnection[];
  names: Record<string, string>;
  loading: boolean;
  isDiscovering: boolean;
  platform: string | null;
  daemonError: string | null;
  logs: PageLogEntry[];
  roleBusy: boolean;
}

export interface RootActions {
  onMoveMachine(id: string, dx: number, dy: number): Promise<void>;
  onLink(fromMonitor: string, fromEdge: string, toMonitor: string, toEdge: string): Promise<void>;
  onUnlink(fromMonitor: string, fromEdge: string): Promise<void>;
  onToggleSharing(): Promise<void>;
  onDetectDisplays(): Promise<void>;
  onStartServer(): Promise<void>;
  onStopServer(): Promise<void>;
  onConnect(address: string): Promise<void>;
  onDisconnectPeer(id: string): Promise<void>;
  onStartDiscovery(): Promise<void>;
  onAccept(id: string): Promise<void>;
  onReject(id: string): Promise<void>;
  onRename(id: string, name: string): Promise<void>;
  onForget(id: string): Promise<void>;
  onRemoveDisplay(id: string): Promise<void>;
  onTrustServerKey(host: string): Promise<void>;
  onClearLogs(): Promise<void>;
}

export const initialRootState: RootState = {
  machines: [],
  connections: [],
  names: {},
  sharingInput: false,
  loading: true,
  discoveredServers: [],
  pendingRequests: [],
  isDiscovering: false,
  mode: 'idle',
  platform: null,
  listeningPort: null,
  connectedServer: null,
  peers: [],
  pairing: { code: null, legacy: false, awaitingApproval: false, keyChangedHost: null },
  inputPosition: null,
  inputTransferred: false,
  daemonError: null,
  logs: [],
  roleBusy: false,
};

const pollMs = 2000;
const commandLimitMs = 1500;
const serverPort = 24900;

/** Only the entries whose name is text; the map is kept free of inherited keys. */
function readNames(answer: unknown): Record<string, string> {
  const names: Record<string, string> = {};
  if (!isRecord(answer)) return names;
  for (const [id, name] of Object.entries(answer)) {
    if (typeof name === 'string')
      Object.defineProperty(names, id, { value: name, enumerable: true, writable: true, configurable: true });
  }
  return names;
}

export function DeskRoot() {
  const [state, setState] = useState<RootState>(initialRootState);
  const stateRef = useRef(state);
  stateRef.current = state;
  const ipcUnavailable = useRef(false);

  const update = useCallback((change: (s: RootState) => RootState) => setState(change), []);

  const logUi = useCallback(
    (level: PageLogLevel, source: string, message: string) =>
      update((s) => ({ ...s, logs: addEntry(s.logs, pageEntry(level, source, message)) })),
    [update],
  );

  const addDaemonEntry = useCallback(
    (raw: unknown) => {
      const entry = daemonEntry(raw);
      if (entry) update((s) => ({ ...s, logs: addEntry(s.logs, entry) }));
    },
    [update],
  );

  const applyTopology = useCallback(
    (answer: unknown) => {
      const { machines, connections } = normalizeTopology(answer);
      update((s) => ({ ...s, machines, connections }));
    },
    [update],
  );

  const applyStatusRecord = useCallback((raw: unknown) => update((s) => applyStatus(s, raw)), [update]);

  const refreshTopology = useCallback(async () => {
    try {
      applyTopology(await withTimeLimit(invoke('sync_with_daemon'), commandLimitMs, 'Topology refresh'));
    } catch (error) {
      logUi('error', 'UI', `Failed to refresh the layout: ${reasonText(error)}`);
    }
  }, [applyTopology, logUi]);

  const resync = useCallback(async () => {
    applyTopology(await invoke('sync_with_daemon'));
  }, [applyTopology]);

  // Start-up load, subscriptions and the poll.
  useEffect(() => {
    const subscriptions: Array<Promise<() => void>> = [];
    let ended = false;

    const loadLayout = async () => {
      try {
        let topology: unknown;
        try {
          topology = await withTimeLimit(invoke('sync_with_daemon'), commandLimitMs, 'Initial daemon topology sync');
        } catch {
          topology = await invoke('refresh_monitors');
        }
        applyTopology(topology);
        const capture = await invoke('get_capture_state');
        update((s) => ({ ...s, sharingInput: capture === true }));
      } catch (error) {
        logUi('error', 'UI', `Failed to load the layout: ${reasonText(error)}`);
      }
      update((s) => ({ ...s, loading: false }));
      invoke('get_machine_names')
        .then((answer) => update((s) => ({ ...s, names: readNames(answer) })))
        .catch(() => {});
      invoke('get_platform')
        .then((answer) => {
          if (typeof answer === 'string' && answer !== '') update((s) => ({ ...s, platform: answer }));
        })
        .catch(() => {});
      withTimeLimit(invoke('get_daemon_status'), commandLimitMs, 'Initial daemon status')
        .then(applyStatusRecord)
        .catch(() => {});
    };

    const on = (event: string, handle: (payload: unknown) => void) => {
      const subscription = listen(event, (payload) => {
        if (!ended) handle(payload);
      });
      subscription.catch(() => {});
      subscriptions.push(subscription);
    };

    void loadLayout();

    on('capture-status', (payload) => {
      if (typeof payload === 'boolean') update((s) => ({ ...s, sharingInput: payload }));
    });
    on('topology-updated', () => void refreshTopology());
    on('peer-connected', (payload) => {
      if (typeof payload === 'string') logUi('info', 'Network', `Peer connected: ${payload}`);
      void refreshTopology();
    });
    on('daemon-log', addDaemonEntry);
    on('daemon-status', (payload) => {
      if (!isRecord(payload)) return;
      update((s) => ({ ...s, mode: modeOf(payload), sharingInput: payload.inputEnabled === true }));
    });
    on('connection-request', (payload) => {
      const request = toRequest(payload);
      if (!request) return;
      update((s) =>
        s.pendingRequests.some((r) => r.id === request.id)
          ? s
          : { ...s, pendingRequests: [...s.pendingRequests, request] },
      );
    });
    on('server-discovered', (payload) => {
      const server = toServer(payload);
      if (!server) return;
      update((s) =>
        s.discoveredServers.some((d) => d.id === server.id)
          ? s
          : { ...s, discoveredServers: [...s.discoveredServers, server] },
      );
    });
    on('input-position', (payload) => {
      const position = toInputPosition(payload);
      if (position) update((s) => ({ ...s, inputPosition: position }));
    });
    on('input-transferred', (payload) => {
      if (typeof payload === 'boolean') update((s) => ({ ...s, inputTransferred: payload }));
    });
    on('daemon-error', (payload) => {
      if (typeof payload !== 'string') return;
      update((s) => ({ ...s, daemonError: payload }));
      logUi('error', 'Daemon', payload);
    });

    invoke('get_daemon_logs')
      .then((entries) => {
        if (Array.isArray(entries)) entries.forEach(addDaemonEntry);
      })
      .catch((error: unknown) => logUi('warn', 'Daemon', `Failed to load daemon logs: ${reasonText(error)}`));

    const poll = async () => {
      try {
        applyTopology(await withTimeLimit(invoke('sync_with_daemon'), commandLimitMs, 'Daemon topology poll'));
        applyStatusRecord(await withTimeLimit(invoke('get_daemon_status'), commandLimitMs, 'Daemon status poll'));
        if (ended) return;
        if (ipcUnavailable.current) {
          ipcUnavailable.current = false;
          logUi('info', 'Daemon', 'Daemon IPC restored');
        }
      } catch (error) {
        if (ended || ipcUnavailable.current) return;
        ipcUnavailable.current = true;
        logUi('warn', 'Daemon', `Daemon IPC unavailable: ${reasonText(error)}`);
      }
    };
    const timer = setInterval(() => void poll(), pollMs);

    return () => {
      ended = true;
      clearInterval(timer);
      for (const subscription of subscriptions) subscription.then((end) => end()).catch(() => {});
    };
  }, [addDaemonEntry, applyStatusRecord, applyTopology, logUi, refreshTopology, update]);

  // Actions. A failure becomes a page log entry with the action's own text.
  const actions = useMemo<RootActions>(() => {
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
          if (stateRef.current.mode === 'server') await invoke('stop_server');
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
  }, [applyTopology, logUi, resync, update]);

  if (state.loading) return <div className="desk-loading">Detecting displays…</div>;

  return (
    <div className="desk">
      <DeskWindow state={state} actions={actions} />
      {state.daemonError !== null && (
        <div className="desk-plate desk-banner" role="alert">
          <span className="message">{state.daemonError}</span>
          <button
            type="button"
            className="desk-link-button"
            onClick={() => update((s) => ({ ...s, daemonError: null }))}
          >
            Dismiss
          </button>
        </div>
      )}
    </div>
  );
}
