// The records of the daemon as the page reads them from answers and events.

export type Edge = 'left' | 'right' | 'top' | 'bottom';

export interface TopologyMonitor {
  id: string;
  name: string;
  machineId: string;
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
  absent?: boolean;
  [other: string]: unknown;
}

export interface TopologyMachine {
  id: string;
  name: string;
  isLocal: boolean;
  status: string;
  monitors: TopologyMonitor[];
  [other: string]: unknown;
}

export interface TopologyConnection {
  fromMonitor: string;
  fromEdge: string;
  toMonitor: string;
  toEdge: string;
}

export interface TopologyData {
  machines: TopologyMachine[];
  connections: TopologyConnection[];
}

export interface DiscoveredServer {
  id: string;
  name: string;
  address: string;
  port: number;
}

export interface ConnectedPeer {
  id: string;
  address: string;
  code: string;
  encryption: string;
  paired: boolean;
}

export interface PendingRequest {
  id: string;
  address: string;
  machineName: string;
  code: string;
  legacyCode: boolean;
  encryption: string;
}

export interface DaemonLogEntry {
  id: string;
  timestampMs: number;
  level: string;
  source: string;
  message: string;
}

export interface InputPosition {
  machineId: string;
  x: number;
  y: number;
}

export interface CopyProgress {
  name: string;
  received: number;
  total: number;
}
