// The side panel's body for one machine: its name, its connection status with
// a waiting request or a connected client, its displays, its links, and
// forgetting it. A new instance is made for each machine.
import { useEffect, useState } from 'react';
import { DirectionMark } from '../foreignText';
import { displayName, hostPart } from '../helpers';
import type { ConnectedPeer, PendingRequest, TopologyConnection, TopologyMachine } from '../records';
import type { Mode } from '../status';
import { commitName, displaySize, linkLines } from './machineDetails';

export interface MachineDetailsProps {
  machine: TopologyMachine;
  machines: TopologyMachine[];
  connections: TopologyConnection[];
  names: Record<string, string>;
  mode: Mode;
  peer: ConnectedPeer | null;
  request: PendingRequest | null;
  editable: boolean;
  onRename: (name: string) => void;
  onDisconnect: () => void;
  onAccept: () => void;
  onReject: () => void;
  onUnlink: (fromMonitor: string, fromEdge: string) => void;
  onForget: () => void;
}

function Status({ machine, mode, peer, request, onDisconnect, onAccept, onReject }: MachineDetailsProps) {
  if (machine.isLocal) return <span>This machine</span>;
  if (request)
    return (
      <>
        <span>
          Asks to connect from <bdi className="mono">{hostPart(request.address)}</bdi>
        </span>
        {request.code !== '' && (
          <div className="desk-row">
            <span className="desk-meta">Pairing code</span>
            <bdi className="desk-code">{request.code}</bdi>
          </div>
        )}
        {request.legacyCode && (
          <span className="desk-error">
            <bdi>{request.machineName}</bdi> runs an older release, which makes the code from the keys alone. A machine
            in between can match it, so update <bdi>{request.machineName}</bdi> before accepting.
          </span>
        )}
        {request.encryption !== '' && (
          <div className="desk-row">
            <span className="desk-meta">Encryption</span>
            <span className="desk-dim">{request.encryption}</span>
          </div>
        )}
        <div className="desk-callout-buttons">
          <button type="button" className="desk-button" onClick={onReject}>
            Decline
          </button>
          <button type="button" className="desk-button primary" onClick={onAccept}>
            Accept
          </button>
        </div>
      </>
    );
  if (peer)
    return (
      <>
        <span>
          Connected from <bdi className="mono">{hostPart(peer.address)}</bdi>
        </span>
        {peer.encryption !== '' && (
          <div className="desk-row">
            <span className="desk-meta">Encryption</span>
            <span className="desk-dim">{peer.encryption}</span>
          </div>
        )}
        {!peer.paired ? (
          <span className="desk-error">
            Not paired. It connected without a pairing code, so nothing confirms which machine it is.
          </span>
        ) : (
          peer.code !== '' && (
            <div className="desk-row">
              <span className="desk-meta">Pairing code</span>
              <bdi className="desk-code">{peer.code}</bdi>
            </div>
          )
        )}
        {mode === 'server' && (
          <div>
            <button type="button" className="desk-button" onClick={onDisconnect}>
              Disconnect
            </button>
          </div>
        )}
      </>
    );
  return <span>{machine.status === 'connected' ? 'Connected' : 'Not connected'}</span>;
}

export function MachineDetails(props: MachineDetailsProps) {
  const { machine, machines, connections, names, editable } = props;
  const shownName = displayName(machine, names);
  const [field, setField] = useState(shownName);

  // The field follows the machine's names; typing is kept until then.
  useEffect(() => setField(displayName(machine, names)), [machine.id, machine.name, names]);

  const commit = () => {
    const outcome = commitName(field, machine, names);
    setField(outcome.shown);
    if (outcome.rename !== null) props.onRename(outcome.rename);
  };

  const hasCustomName = Object.prototype.hasOwnProperty.call(names, machine.id) && names[machine.id] !== '';
  const links = linkLines(machine, machines, connections, names);

  return (
    <>
      <div className="desk-stack">
        <label className="desk-meta" htmlFor="machine-name">
          Name
        </label>
        <input
          id="machine-name"
          value={field}
          onChange={(event) => setField(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') event.currentTarget.blur();
          }}
          onBlur={commit}
        />
        {hasCustomName && <bdi className="desk-dim">{machine.name}</bdi>}
        <DirectionMark text={machine.name} />
      </div>
      <section className="desk-section">
        <Status {...props} />
      </section>
      <section className="desk-section">
        <span className="desk-meta">Displays</span>
        {machine.monitors.map((display) => (
          <div key={display.id} className="desk-row">
            <bdi>{display.name}</bdi>
            <span className="desk-dim">{displaySize(display)}</span>
          </div>
        ))}
      </section>
      <section className="desk-section">
        <span className="desk-meta">Links</span>
        {links.length === 0 && (
          <span className="desk-meta">
            {editable ? "None yet. Drag from the edge of one of its displays to another machine's display." : 'None.'}
          </span>
        )}
        {links.map((link) => (
          <div key={link.key} className="desk-row">
            <span>{link.text}</span>
            {editable && (
              <button
                type="button"
                className="desk-link-button quiet"
                onClick={() => props.onUnlink(link.fromMonitor, link.fromEdge)}
              >
                Remove
              </button>
            )}
          </div>
        ))}
      </section>
      {editable && !machine.isLocal && machine.status !== 'connected' && (
        <div>
          <button type="button" className="desk-link-button quiet" onClick={props.onForget}>
            Forget this machine
          </button>
        </div>
      )}
    </>
  );
}
