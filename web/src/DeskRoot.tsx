// The root of the main window: holds the page's whole state, keeps it in step
// with the daemon (start-up load, a poll every 2 s, event subscriptions) and
// offers every action that changes the daemon or the layout.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invoke, listen } from './bridge';
import { DeskWindow } from './DeskWindow';
import { isRecord, reasonText, withTimeLimit } from './helpers';
import { addEntry, daemonEntry, pageEntry, type PageLogLevel } from './log';
import { createRootActions } from './rootActions';
import { initialRootState, type RootActions, type RootState } from './rootState';
import { applyStatus, modeOf, toInputPosition, toRequest, toServer } from './status';
import { normalizeTopology } from './topology';

const pollMs = 2000;
const commandLimitMs = 1500;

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

  const actions = useMemo<RootActions>(
    () => createRootActions({ invoke, update, logUi, applyTopology, resync, current: () => stateRef.current }),
    [applyTopology, logUi, resync, update],
  );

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
