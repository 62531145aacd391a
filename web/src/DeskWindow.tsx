// The main window's frame: the rail beside the desk or the settings view, the
// side panel, the window's keys, the context menus and the role lines.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { DeskCanvas } from './desk/DeskCanvas';
import { linkMenuEntries, machineMenuEntries, matMenuEntries } from './deskMenus';
import type { RootActions, RootState } from './rootState';
import { DiagnosticsPanel } from './DiagnosticsPanel';
import { displayName, hostPart, platformNames } from './helpers';
import { isolated } from './foreignText';
import { MachinesRail } from './MachinesRail';
import type { MenuEntry } from './menus';
import type { TopologyMachine } from './records';
import { MachineDetails } from './rail/MachineDetails';
import { RailNotices } from './rail/RailNotices';
import { railEmptyLine, railMachines } from './rail/railRows';
import { RoleMenu } from './rail/RoleMenu';
import { SettingsView } from './SettingsView';

export type SidePanel = null | { kind: 'machine'; id: string } | { kind: 'diagnostics' };

export interface SelectedLink {
  fromMonitor: string;
  fromEdge: string;
}

export interface RoleLines {
  summary: string;
  switchLabel: string | null;
  pausedLine: string;
}

type RoleInputs = Pick<
  RootState,
  'mode' | 'platform' | 'listeningPort' | 'connectedServer' | 'discoveredServers' | 'pairing'
>;

/** The connected server's name for the user: its name, a discovered server's name, or its host. */
export function serverLabel(state: Pick<RootState, 'connectedServer' | 'discoveredServers'>): string {
  const server = state.connectedServer;
  if (!server) return '';
  if (server.name !== '' && server.name !== server.address) return server.name;
  const discovered = state.discoveredServers.find((d) => d.address === server.address);
  if (discovered && discovered.name !== '') return discovered.name;
  return hostPart(server.address);
}

/** The summary, switch and paused lines of the rail's head for the current role. */
export function roleLines(state: RoleInputs, localName: string): RoleLines {
  const server = state.connectedServer;
  let role: string;
  if (state.mode === 'server') role = `server on port ${state.listeningPort ?? 24900}`;
  else if (state.mode === 'client' && server)
    role = state.pairing.awaitingApproval
      ? `waiting for ${isolated(serverLabel(state))} to accept`
      : `client of ${isolated(server.name)}`;
  else if (state.mode === 'client') role = 'client, reconnecting';
  else role = 'off';
  const platform =
    state.platform === null
      ? null
      : Object.hasOwn(platformNames, state.platform)
        ? platformNames[state.platform]
        : state.platform;
  const summary = platform !== null ? `${platform} · ${role}` : role;
  let switchLabel: string | null = null;
  if (state.mode === 'server') switchLabel = 'Keyboard and mouse cross linked edges';
  else if (state.mode === 'client')
    switchLabel = `Use ${server ? `${isolated(server.name)}'s` : "the server's"} keyboard and mouse`;
  const pausedLine =
    state.mode === 'client'
      ? `Paused. ${server ? isolated(server.name) : 'The server'}'s keyboard and mouse don't reach this machine.`
      : `Paused. The keyboard and mouse stay on ${isolated(localName)}.`;
  return { summary, switchLabel, pausedLine };
}

function typingInField(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

interface Props {
  state: RootState;
  actions: RootActions;
}

export function DeskWindow({ state, actions }: Props) {
  const [view, setView] = useState<'desk' | 'settings'>('desk');
  const [panel, setPanel] = useState<SidePanel>(null);
  const [selectedLink, setSelectedLink] = useState<SelectedLink | null>(null);
  const [roleMenuOpen, setRoleMenuOpen] = useState(false);

  const { machines, names, mode, pendingRequests } = state;
  const local = machines.find((m) => m.isLocal);
  const localName = local ? displayName(local, names) : 'This machine';
  const others = machines.filter((m) => !m.isLocal);
  const selectedMachineId = panel?.kind === 'machine' ? panel.id : null;
  const selectedMachine = selectedMachineId !== null ? machines.find((m) => m.id === selectedMachineId) : undefined;
  const editable = mode !== 'client';
  const newRequests = pendingRequests.filter((r) => !machines.some((m) => m.id === r.id));
  const roleMenuPinned = mode === 'idle' && others.length === 0 && newRequests.length === 0;
  const diagnosticsOpen = panel?.kind === 'diagnostics';

  let litMachineId: string | null = null;
  if (state.inputPosition) litMachineId = state.inputPosition.machineId;
  else if (mode === 'server' || (mode === 'client' && state.inputTransferred)) litMachineId = local?.id ?? null;

  const meta = useMemo(() => {
    // Keyed by machine ids from outside: no inherited keys to collide with.
    const result: Record<string, string> = Object.create(null);
    for (const m of machines) if (pendingRequests.some((r) => r.id === m.id)) result[m.id] = 'asks to connect';
    return result;
  }, [machines, pendingRequests]);

  const insetRight = view === 'desk' && panel ? (panel.kind === 'machine' ? 320 : 460) : 0;

  // A machine panel whose machine has left the layout is closed.
  useEffect(() => {
    if (panel?.kind === 'machine' && !machines.some((m) => m.id === panel.id)) setPanel(null);
  }, [machines, panel]);

  const selectMachine = useCallback(
    (id: string | null) => {
      if (id === null) {
        setPanel((p) => (p?.kind === 'machine' ? null : p));
        setRoleMenuOpen(false);
        return;
      }
      if (!machines.some((m) => m.id === id)) return;
      setPanel({ kind: 'machine', id });
      setRoleMenuOpen(false);
      setView('desk');
    },
    [machines],
  );

  const selectLink = useCallback((link: SelectedLink | null) => {
    setSelectedLink(link);
    setRoleMenuOpen(false);
  }, []);

  const openDiagnostics = useCallback(() => {
    setView('desk');
    setPanel((p) => (p?.kind === 'diagnostics' ? null : { kind: 'diagnostics' }));
  }, []);

  const toggleSettings = useCallback(() => setView((v) => (v === 'settings' ? 'desk' : 'settings')), []);

  const unlink = useCallback(
    (fromMonitor: string, fromEdge: string) => {
      setSelectedLink(null);
      return actions.onUnlink(fromMonitor, fromEdge);
    },
    [actions],
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (typingInField(event.target)) return;
      if (event.key === 'Escape') {
        setView('desk');
        setPanel(null);
        setSelectedLink(null);
        setRoleMenuOpen(false);
      } else if ((event.key === 'Delete' || event.key === 'Backspace') && selectedLink && editable && view === 'desk') {
        void actions.onUnlink(selectedLink.fromMonitor, selectedLink.fromEdge);
        setSelectedLink(null);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [actions, editable, selectedLink, view]);

  const machineMenu = useCallback(
    (machineId: string, displayId: string | null): MenuEntry[] =>
      machineMenuEntries(
        machines.find((m) => m.id === machineId),
        displayId,
        {
          editable,
          mode,
          peers: state.peers,
          onDetails: selectMachine,
          onRemoveDisplay: (id) => void actions.onRemoveDisplay(id),
          onDetectDisplays: () => void actions.onDetectDisplays(),
          onDisconnect: (id) => void actions.onDisconnectPeer(id),
          onForget: (id) => {
            setPanel((p) => (p?.kind === 'machine' && p.id === id ? null : p));
            void actions.onForget(id);
          },
        },
      ),
    [actions, editable, machines, mode, selectMachine, state.peers],
  );

  const linkMenu = useCallback(
    (link: SelectedLink): MenuEntry[] => linkMenuEntries(editable, () => void unlink(link.fromMonitor, link.fromEdge)),
    [editable, unlink],
  );

  const matMenu = useCallback(
    (): MenuEntry[] =>
      matMenuEntries(
        () => void actions.onDetectDisplays(),
        () => setView('settings'),
        () => setPanel({ kind: 'diagnostics' }),
      ),
    [actions],
  );

  const lines = roleLines(state, localName);

  const startDiscovery = useCallback(() => void actions.onStartDiscovery(), [actions]);
  const roleMenu = (
    <RoleMenu
      mode={mode}
      busy={state.roleBusy}
      connectedServer={state.connectedServer}
      discoveredServers={state.discoveredServers}
      isDiscovering={state.isDiscovering}
      onStartServer={async () => {
        await actions.onStartServer();
        setRoleMenuOpen(false);
      }}
      onStop={() => {
        // A reconnecting client has no server to name: the empty id stops its reconnecting.
        if (mode === 'server') void actions.onStopServer();
        else void actions.onDisconnectPeer(state.connectedServer?.id ?? '');
        setRoleMenuOpen(false);
      }}
      onConnect={async (address) => {
        await actions.onConnect(address);
        setRoleMenuOpen(false);
      }}
      onStartDiscovery={startDiscovery}
    />
  );

  const panelMachine: TopologyMachine | undefined = panel?.kind === 'machine' ? selectedMachine : undefined;
  const showPanel = panel !== null && (panel.kind === 'diagnostics' || panelMachine !== undefined);

  return (
    <div className="desk-window">
      <MachinesRail
        name={localName}
        summary={lines.summary}
        switchLabel={lines.switchLabel}
        pausedLine={lines.pausedLine}
        sharingInput={state.sharingInput}
        onToggleSharing={() => void actions.onToggleSharing()}
        notices={
          <RailNotices
            mode={mode}
            pairing={state.pairing}
            connectedServer={state.connectedServer}
            serverName={serverLabel(state)}
            onTrustServerKey={(host) => void actions.onTrustServerKey(host)}
          />
        }
        roleMenu={roleMenu}
        roleMenuOpen={roleMenuOpen}
        roleMenuPinned={roleMenuPinned}
        onToggleRoleMenu={() => setRoleMenuOpen((open) => !open)}
        machines={railMachines(state)}
        emptyLine={railEmptyLine(state, localName)}
        selectedMachineId={view === 'desk' ? selectedMachineId : null}
        onSelectMachine={selectMachine}
        onAccept={(id) => void actions.onAccept(id)}
        onReject={(id) => void actions.onReject(id)}
        settingsOpen={view === 'settings'}
        onOpenSettings={toggleSettings}
        diagnosticsOpen={view === 'desk' && diagnosticsOpen}
        onOpenDiagnostics={openDiagnostics}
      />
      <div className="desk-main">
        {view === 'settings' ? (
          <SettingsView
            localName={localName}
            mode={mode}
            platform={state.platform}
            machines={others}
            peers={state.peers}
            names={names}
            onForget={(id) => void actions.onForget(id)}
            onBack={() => setView('desk')}
          />
        ) : (
          <>
            <DeskCanvas
              machines={machines}
              connections={state.connections}
              names={names}
              meta={meta}
              litMachineId={litMachineId}
              inputPosition={state.inputPosition}
              editable={editable}
              selectedMachineId={selectedMachineId}
              selectedLink={selectedLink}
              insetRight={insetRight}
              showReadout={diagnosticsOpen}
              onSelectMachine={selectMachine}
              onSelectLink={selectLink}
              onMoveMachine={actions.onMoveMachine}
              onLink={actions.onLink}
              onUnlink={unlink}
              onDetectDisplays={actions.onDetectDisplays}
              machineMenu={machineMenu}
              linkMenu={linkMenu}
              matMenu={matMenu}
            />
            {showPanel && (
              <aside
                className="desk-panel"
                style={{ width: panel.kind === 'machine' ? 320 : 460 }}
                aria-label={panelMachine ? `${displayName(panelMachine, names)} details` : 'Diagnostics'}
              >
                <div className="desk-panel-head">
                  <span className="desk-meta">{panel.kind === 'machine' ? 'Machine' : 'Diagnostics'}</span>
                  <button
                    type="button"
                    style={{ padding: 4 }}
                    aria-label={panel.kind === 'machine' ? 'Close details' : 'Close diagnostics'}
                    onClick={() => setPanel(null)}
                  >
                    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
                      <path className="desk-stroke-ink" d="M2 2L12 12M12 2L2 12" strokeWidth="1.5" fill="none" />
                    </svg>
                  </button>
                </div>
                <div className="desk-panel-body">
                  {panelMachine ? (
                    <MachineDetails
                      key={panelMachine.id}
                      machine={panelMachine}
                      machines={machines}
                      connections={state.connections}
                      names={names}
                      mode={mode}
                      peer={state.peers.find((p) => p.id === panelMachine.id) ?? null}
                      request={pendingRequests.find((r) => r.id === panelMachine.id) ?? null}
                      editable={editable}
                      onRename={(name) => void actions.onRename(panelMachine.id, name)}
                      onDisconnect={() => void actions.onDisconnectPeer(panelMachine.id)}
                      onAccept={() => void actions.onAccept(panelMachine.id)}
                      onReject={() => void actions.onReject(panelMachine.id)}
                      onUnlink={(fromMonitor, fromEdge) => void unlink(fromMonitor, fromEdge)}
                      onForget={() => {
                        setPanel(null);
                        void actions.onForget(panelMachine.id);
                      }}
                    />
                  ) : (
                    <DiagnosticsPanel logs={state.logs} onClear={actions.onClearLogs} />
                  )}
                </div>
              </aside>
            )}
          </>
        )}
      </div>
    </div>
  );
}
