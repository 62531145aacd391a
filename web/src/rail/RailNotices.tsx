// The notices under the rail's switch: the update notice, the pairing code
// while the server has yet to approve this machine, a server whose key
// changed, and where the layout is set.
import { ForeignName } from '../foreignText';
import type { DiscoveredServer } from '../records';
import type { Mode, PairingState } from '../status';
import { UpdateNotice } from '../update/UpdateNotice';

export interface RailNoticesProps {
  mode: Mode;
  pairing: PairingState;
  connectedServer: DiscoveredServer | null;
  /** The server's name for the user, empty when none is known. */
  serverName: string;
  onTrustServerKey: (host: string) => void;
}

export function RailNotices({ mode, pairing, connectedServer, serverName, onTrustServerKey }: RailNoticesProps) {
  const named = serverName !== '';
  const keyHost = pairing.keyChangedHost;
  return (
    <>
      <UpdateNotice />
      {mode === 'client' && pairing.awaitingApproval && pairing.code !== null && (
        <div className="rail-notice">
          <span className="desk-meta">Pairing code</span>
          <bdi className="desk-code">{pairing.code}</bdi>
          <span className="desk-meta">
            {named ? <ForeignName name={serverName} /> : 'The server'} shows this code with your request. If its code
            differs, decline there: another machine is in between.
          </span>
          {pairing.legacy && (
            <span className="desk-error">
              {named ? <bdi>{serverName}</bdi> : 'The server'} runs an older release, which makes the code from the
              keys alone. A machine in between can match it, so update{' '}
              {named ? <bdi>{serverName}</bdi> : 'the server'} before pairing.
            </span>
          )}
        </div>
      )}
      {keyHost !== null && (
        <div className="rail-notice">
          <span className="desk-error">
            <bdi>{keyHost}</bdi>&apos;s key has changed.
          </span>
          <span className="desk-meta">
            If Velkaro was reinstalled there, trust its new key. Otherwise another machine may be answering at that
            address.
          </span>
          <div className="desk-callout-buttons">
            <button type="button" className="desk-button" onClick={() => onTrustServerKey(keyHost)}>
              Trust new key
            </button>
          </div>
        </div>
      )}
      {mode === 'client' && connectedServer !== null && !pairing.awaitingApproval && (
        <span className="desk-meta">
          The layout is set on <bdi>{connectedServer.name}</bdi>.
        </span>
      )}
    </>
  );
}
