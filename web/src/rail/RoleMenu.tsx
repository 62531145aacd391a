// The role menu: make this machine the server, a client of a found or typed
// server, or turn it off. Its own state lives only while it is shown.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { hostPart, reasonText } from '../helpers';
import type { DiscoveredServer } from '../records';
import type { Mode } from '../status';

export interface RoleMenuProps {
  mode: Mode;
  busy: boolean;
  connectedServer: DiscoveredServer | null;
  discoveredServers: DiscoveredServer[];
  isDiscovering: boolean;
  onStartServer: () => Promise<void>;
  onStop: () => void;
  onConnect: (address: string) => Promise<void>;
  onStartDiscovery: () => void;
}

/** The address to connect to for a found server; an IPv6 host is put in brackets. */
export function serverAddress(server: Pick<DiscoveredServer, 'address' | 'port'>): string {
  const host = server.address.includes(':') && !server.address.startsWith('[') ? `[${server.address}]` : server.address;
  return `${host}:${server.port}`;
}

export function RoleMenu(props: RoleMenuProps) {
  const [address, setAddress] = useState('');
  const [connectError, setConnectError] = useState<string | null>(null);
  const [serverError, setServerError] = useState<string | null>(null);
  const searchStarted = useRef(false);
  const { onStartDiscovery } = props;

  useEffect(() => {
    if (searchStarted.current) return;
    searchStarted.current = true;
    onStartDiscovery();
  }, [onStartDiscovery]);

  const startServer = async () => {
    setServerError(null);
    try {
      await props.onStartServer();
    } catch (error) {
      setServerError(reasonText(error));
    }
  };

  const connect = async (to: string) => {
    setConnectError(null);
    try {
      await props.onConnect(to);
    } catch (error) {
      setConnectError(reasonText(error));
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const typed = address.trim();
    if (typed !== '') void connect(typed);
  };

  const { mode, busy, connectedServer, discoveredServers } = props;
  const itemClass = (current: boolean) => (current ? 'desk-menu-item current' : 'desk-menu-item');

  return (
    <div className="rail-roles" role="group" aria-label="Role">
      <div className={itemClass(mode === 'server')}>
        <span className="desk-menu-title">Server</span>
        <span className="desk-meta">Share this machine&apos;s keyboard and mouse with the others.</span>
        {mode !== 'server' && (
          <div>
            <button type="button" className="desk-button primary" disabled={busy} onClick={() => void startServer()}>
              Start server
            </button>
          </div>
        )}
        {serverError !== null && <span className="desk-error">{serverError}</span>}
      </div>
      <div className={itemClass(mode === 'client')}>
        <span className="desk-menu-title">Client</span>
        <span className="desk-meta">Use the keyboard and mouse of a server on this network.</span>
        {mode === 'client' && connectedServer ? (
          <span className="desk-meta">
            Connected to <bdi>{connectedServer.name}</bdi> at <bdi>{hostPart(connectedServer.address)}</bdi>
          </span>
        ) : (
          <>
            {discoveredServers.length > 0 ? (
              <div className="desk-server-list">
                {discoveredServers.map((server) => (
                  <button key={server.id} type="button" onClick={() => void connect(serverAddress(server))}>
                    <bdi>{server.name}</bdi>
                    <bdi className="desk-dim">{server.address}</bdi>
                  </button>
                ))}
              </div>
            ) : (
              <span className="desk-meta">
                {props.isDiscovering ? 'Looking for servers on this network…' : 'No servers found on this network.'}
              </span>
            )}
            <form className="desk-inline-form" onSubmit={submit}>
              <input
                id="server-address"
                aria-label="Server name or address"
                placeholder="Name or address"
                value={address}
                onChange={(event) => setAddress(event.target.value)}
              />
              <button type="submit" className="desk-button">
                Connect
              </button>
            </form>
            {connectError !== null && <span className="desk-error">{connectError}</span>}
          </>
        )}
      </div>
      {mode !== 'idle' && (
        <div className="desk-menu-item">
          <span className="desk-menu-title">Off</span>
          <span className="desk-meta">Each machine keeps its own keyboard and mouse.</span>
          <div>
            <button type="button" className="desk-button" disabled={busy} onClick={props.onStop}>
              {mode === 'server' ? 'Stop server' : 'Disconnect'}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
