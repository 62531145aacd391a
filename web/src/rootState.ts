// The page's root state, held by DeskRoot and handed down to the window.
import type { PageLogEntry } from './log';
import type { TopologyConnection, TopologyMachine } from './records';
import type { StatusState } from './status';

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
