// The settings page: the local machine's settings in groups, each with a
// summary of its state. Every control runs its command at once and shows the
// previous value again, with the failure under its row, when the command fails.
import { useEffect, useRef, useState } from 'react';
import { invoke } from './bridge';
import { ErrorLine } from './ErrorLine';
import { isolated } from './foreignText';
import { displayName, isRecord, reasonText, withServiceTimeLimit } from './helpers';
import type { ConnectedPeer, TopologyMachine } from './records';
import { ChoiceList, Segments, SettingsGroup, SwitchRow } from './settings/controls';
import { PointerAppsEditor } from './settings/PointerAppsEditor';
import { toApps, type AppInfo } from './settings/pointerApps';
import { ShortcutRow } from './settings/ShortcutRow';
import {
  defaultShortcuts,
  shortcutRulesText,
  toShortcuts,
  type ShortcutInfo,
  type ShortcutsInfo,
} from './settings/shortcuts';
import {
  clipboardSummary,
  copyLimits,
  joinSummary,
  pairedSummary,
  pointerSummary,
  shortcutsSummary,
  startSummary,
  updateSummary,
  type Loaded,
} from './settings/summaries';
import { UpdateRows } from './settings/UpdateRows';
import type { Mode } from './status';
import { toUpdateStatus, useUpdateStatusFeed } from './update/updateStatus';
import './settings/settings.css';

export interface SettingsViewProps {
  localName: string;
  mode: Mode;
  platform: string | null;
  machines: TopologyMachine[];
  peers: ConnectedPeer[];
  names: Record<string, string>;
  onForget: (id: string) => void;
  onBack: () => void;
}

type Lifecycle = 'shutdownWithApp' | 'runInBackground';

type RowKey =
  | 'login'
  | 'quit'
  | 'requests'
  | 'clipboard'
  | 'files'
  | 'copyLimit'
  | 'imageFiles'
  | 'pointerApps'
  | 'back'
  | 'keep'
  | 'keepAwake'
  | 'update'
  | 'autoInstall'
  | 'beta'
  | 'notices';

export const daemonModeLimitMs = 3000;
export const finderExtensionLimitMs = 25000;

function wholeMb(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.floor(value) : 0;
}

export function SettingsView(props: SettingsViewProps) {
  const { localName, mode, machines, peers, names } = props;
  const [login, setLogin] = useState<Loaded<boolean>>();
  const [quit, setQuit] = useState<Loaded<Lifecycle>>();
  const [autoAccept, setAutoAccept] = useState<Loaded<boolean>>();
  const [clipboard, setClipboard] = useState<Loaded<boolean>>();
  const [files, setFiles] = useState<Loaded<boolean>>();
  const [imageFiles, setImageFiles] = useState<Loaded<boolean>>();
  const [copyLimit, setCopyLimit] = useState<Loaded<number>>();
  const [keepAwake, setKeepAwake] = useState<Loaded<boolean>>();
  const [pointerApps, setPointerApps] = useState<Loaded<AppInfo[]>>();
  const [shortcuts, setShortcuts] = useState<Loaded<ShortcutsInfo | null>>();
  const [autoInstall, setAutoInstall] = useState<Loaded<boolean>>();
  const [beta, setBeta] = useState<Loaded<boolean>>();
  const [update, setUpdate] = useUpdateStatusFeed();
  const [errors, setErrors] = useState<Partial<Record<RowKey, string>>>({});
  const open = useRef(true);

  const setError = (key: RowKey, text: string | null) =>
    setErrors((e) => {
      const next = { ...e };
      if (text === null) delete next[key];
      else next[key] = text;
      return next;
    });
  const failTo = (key: RowKey) => (error: unknown) => {
    if (open.current) setError(key, reasonText(error));
  };
  const whileOpen =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      if (open.current) set(value);
    };

  useEffect(() => {
    open.current = true;
    invoke('is_autostart_enabled')
      .then(whileOpen((answer) => setLogin(answer === true)))
      .catch(failTo('login'));
    invoke('get_daemon_lifecycle')
      .then(whileOpen((answer) => setQuit(answer === 'runInBackground' ? 'runInBackground' : 'shutdownWithApp')))
      .catch(failTo('quit'));
    withServiceTimeLimit(invoke('get_daemon_mode'), daemonModeLimitMs)
      .then(
        whileOpen((answer: unknown) => {
          const record = isRecord(answer) ? answer : {};
          setAutoAccept(record.autoAcceptConnections === true);
          setClipboard(record.shareClipboard === true);
          setFiles(record.shareFiles === true);
          setImageFiles(record.imageFiles === true);
          setCopyLimit(wholeMb(record.copyLimitMb));
          setKeepAwake(record.keepNetworkAwake === true);
          setPointerApps(toApps(record.pointerApps));
          setShortcuts(toShortcuts(record.shortcuts));
        }),
      )
      .catch((error: unknown) => {
        failTo('requests')(error);
        failTo('clipboard')(error);
      });
    invoke('get_auto_install_updates')
      .then(whileOpen((answer) => setAutoInstall(answer === true)))
      .catch(failTo('autoInstall'));
    invoke('get_beta_updates')
      .then(whileOpen((answer) => setBeta(answer === true)))
      .catch(failTo('beta'));

    // The file-manager extension exists on another platform only; it is asked
    // for all the same and adds nothing to the page here.
    const askFinder = () =>
      withServiceTimeLimit(invoke('get_finder_extension'), finderExtensionLimitMs).catch((error: unknown) =>
        console.warn('Finder extension state unknown:', error),
      );
    void askFinder();
    window.addEventListener('focus', askFinder);
    return () => {
      open.current = false;
      window.removeEventListener('focus', askFinder);
    };
    // The opening queries run once per opening.
  }, []);

  /** Shows the new value, runs the command and takes the value back when it fails. */
  const applyChange = async <T,>(
    key: RowKey,
    set: (value: T) => void,
    previous: T,
    next: T,
    command: () => Promise<unknown>,
  ) => {
    setError(key, null);
    set(next);
    try {
      await command();
    } catch (error) {
      if (!open.current) return;
      set(previous);
      setError(key, reasonText(error));
    }
  };

  const toggle = (key: RowKey, value: Loaded<boolean>, set: (v: boolean) => void, cmd: string) => {
    if (value === undefined) return;
    void applyChange(key, set, value, !value, () => invoke(cmd, { enabled: !value }));
  };

  const setShortcut = (which: 'back' | 'keep', shortcut: ShortcutInfo) => {
    if (!shortcuts) return;
    setError('back', null);
    setError('keep', null);
    const pair = { ...shortcuts, [which]: shortcut };
    invoke('set_shortcuts', { back: pair.back, keep: pair.keep }).then((answer) => {
      const saved = toShortcuts(answer);
      if (saved && open.current) setShortcuts(saved);
    }, failTo(which));
  };

  const openNotices = (text: 'velkaro' | 'thirdParty') => {
    setError('notices', null);
    invoke('open_license_text', { text }).catch(failTo('notices'));
  };

  const unpairedPeer = (id: string) => peers.some((p) => p.id === id && !p.paired);
  const pairedNames = machines.filter((m) => !unpairedPeer(m.id)).map((m) => isolated(displayName(m, names)));
  const clipboardOff = clipboard !== true;
  const filesOff = clipboardOff || files !== true;
  const shown = (summary: string | undefined) => summary ?? '…';

  return (
    <section className="settings" aria-label="Settings">
      <div className="settings-head">
        <h1 className="settings-title">Settings</h1>
        <span className="desk-meta">These apply to {localName}. Each machine has its own.</span>
        <button type="button" className="desk-link-button" onClick={props.onBack}>
          Back to the layout
        </button>
      </div>
      <div className="settings-groups">
        <SettingsGroup title="Start and quit" summary={shown(startSummary(mode, login, quit))}>
          <SwitchRow
            label="Start Velkaro at login"
            value={login}
            line="It starts in the tray and takes up its last role, server or client."
            error={errors.login ?? null}
            onChange={() => {
              if (login === undefined) return;
              void applyChange('login', setLogin, login, !login, () =>
                invoke(login ? 'disable_autostart' : 'enable_autostart'),
              );
            }}
          />
          <span>When you quit Velkaro</span>
          <ChoiceList<Lifecycle>
            label="When you quit Velkaro"
            value={quit}
            choices={[
              {
                value: 'shutdownWithApp',
                label: 'The machines disconnect',
                detail: 'Each machine is left with its own keyboard and mouse.',
              },
              {
                value: 'runInBackground',
                label: 'The machines stay connected',
                detail: 'The background service keeps running without the app.',
              },
            ]}
            onChoose={(next) => {
              if (quit === undefined) return;
              void applyChange('quit', setQuit, quit, next, () => invoke('set_daemon_lifecycle', { mode: next }));
            }}
          />
          <span className="desk-meta">Closing the window keeps Velkaro in the tray.</span>
          <ErrorLine text={errors.quit} />
        </SettingsGroup>

        {mode !== 'client' && (
          <SettingsGroup
            title="Pairing"
            summary={shown(
              joinSummary([
                autoAccept === undefined
                  ? undefined
                  : autoAccept
                    ? 'Every machine on this network is accepted.'
                    : "You're asked about each new machine.",
                pairedSummary(pairedNames),
              ]),
            )}
          >
            <ChoiceList<'ask' | 'all'>
              label="When a machine asks to connect"
              value={autoAccept === undefined ? undefined : autoAccept ? 'all' : 'ask'}
              choices={[
                { value: 'ask', label: 'Ask me', detail: 'A paired machine reconnects without asking.' },
                {
                  value: 'all',
                  label: 'Accept every machine',
                  detail:
                    'Any machine running Velkaro on this network gets your keyboard and mouse, without a pairing code.',
                },
              ]}
              onChoose={(next) => {
                if (autoAccept === undefined) return;
                const enabled = next === 'all';
                void applyChange('requests', setAutoAccept, autoAccept, enabled, () =>
                  invoke('set_auto_accept', { enabled }),
                );
              }}
            />
            <ErrorLine text={errors.requests} />
            {machines.length > 0 && (
              <div className="settings-list">
                {machines.map((m) => {
                  const connected = m.status === 'connected';
                  return (
                    <div key={m.id} className="desk-row">
                      <span className="desk-stack">
                        <bdi>{displayName(m, names)}</bdi>
                        {unpairedPeer(m.id) ? (
                          <span className="desk-error">connected, not paired</span>
                        ) : (
                          <span className="desk-meta">{connected ? 'connected' : 'not connected'}</span>
                        )}
                      </span>
                      {!connected && !unpairedPeer(m.id) && (
                        <button
                          type="button"
                          className="desk-link-button quiet"
                          onClick={() => props.onForget(m.id)}
                        >
                          Forget
                        </button>
                      )}
                    </div>
                  );
                })}
              </div>
            )}
          </SettingsGroup>
        )}

        <SettingsGroup title="Clipboard and files" summary={shown(clipboardSummary(clipboard, files, copyLimit))}>
          <SwitchRow
            label="Share the clipboard"
            value={clipboard}
            line="Text, formatted text and images copied on one machine can be pasted where the pointer goes next."
            error={errors.clipboard ?? null}
            onChange={() => toggle('clipboard', clipboard, setClipboard, 'set_clipboard_sharing')}
          />
          <SwitchRow
            label="Files and folders too"
            value={files}
            disabled={clipboardOff}
            error={errors.files ?? null}
            onChange={() => toggle('files', files, setFiles, 'set_file_sharing')}
          />
          <div className="desk-row">
            <span>Files up to</span>
            <Segments
              label="Files up to"
              options={copyLimits.map((l) => ({ value: l.mb, label: l.label }))}
              value={copyLimit}
              disabled={copyLimit === undefined || filesOff}
              onChoose={(mb) => {
                if (copyLimit === undefined) return;
                void applyChange('copyLimit', setCopyLimit, copyLimit, mb, () => invoke('set_copy_limit', { mb }));
              }}
            />
          </div>
          <span className="desk-meta">
            Files up to 4 MB arrive with the pointer. Larger ones are transferred as you paste them. A copy over the
            limit stays where it was made.
          </span>
          <ErrorLine text={errors.copyLimit} />
          <SwitchRow
            label="Images paste as files too"
            value={imageFiles}
            disabled={filesOff}
            line="An image copied on another machine pastes into Explorer and onto the desktop as a PNG file, and into apps as a picture."
            error={errors.imageFiles ?? null}
            onChange={() => toggle('imageFiles', imageFiles, setImageFiles, 'set_image_files')}
          />
        </SettingsGroup>

        <SettingsGroup title="Keeping the pointer" summary={shown(pointerSummary(pointerApps, localName))}>
          <PointerAppsEditor
            apps={pointerApps}
            error={errors.pointerApps ?? null}
            onChange={(apps) => {
              if (pointerApps === undefined) return;
              void applyChange('pointerApps', setPointerApps, pointerApps, apps, () =>
                invoke('set_pointer_apps', { apps }),
              );
            }}
          />
        </SettingsGroup>

        {mode !== 'client' && shortcuts !== null && (
          <SettingsGroup title="Shortcuts" summary={shown(shortcutsSummary(shortcuts))}>
            <ShortcutRow
              label="Bring keyboard and mouse back"
              detail="From whichever machine has them, also one that stopped answering. The key does not reach that machine."
              shortcut={shortcuts?.back ?? null}
              initial={defaultShortcuts.back}
              error={errors.back ?? null}
              onSet={(s) => setShortcut('back', s)}
            />
            <ShortcutRow
              label="Keep them where they are"
              detail="Pressed again, they cross linked edges again. With them on this machine it turns crossing off and on, as the switch in the window does."
              shortcut={shortcuts?.keep ?? null}
              initial={defaultShortcuts.keep}
              error={errors.keep ?? null}
              onSet={(s) => setShortcut('keep', s)}
            />
            <span className="desk-meta">{shortcutRulesText}</span>
          </SettingsGroup>
        )}

        {mode !== 'server' && (
          <SettingsGroup
            title="Network"
            summary={shown(
              keepAwake === undefined
                ? undefined
                : keepAwake
                  ? 'Wi-Fi stays awake while the pointer is on this machine.'
                  : 'Wi-Fi may doze between mouse moves to save battery.',
            )}
          >
            <SwitchRow
              label="Keep Wi-Fi awake"
              value={keepAwake}
              line="A laptop's Wi-Fi sleeps between packets to save battery, which can hold up the first mouse moves after a pause. Keeping it awake costs some battery while you work here."
              error={errors.keepAwake ?? null}
              onChange={() => toggle('keepAwake', keepAwake, setKeepAwake, 'set_keep_network_awake')}
            />
          </SettingsGroup>
        )}

        <SettingsGroup title="Updates" summary={shown(updateSummary(update, autoInstall, beta))}>
          {update?.enabled && (
            <>
              <UpdateRows
                status={update}
                error={errors.update ?? null}
                onCheck={() => {
                  setError('update', null);
                  invoke('check_for_update').then((answer) => {
                    const next = toUpdateStatus(answer);
                    if (next && open.current) setUpdate(next);
                  }, failTo('update'));
                }}
                onInstall={() => {
                  setError('update', null);
                  invoke('install_update').catch(failTo('update'));
                }}
              />
              <SwitchRow
                label="Install updates without asking"
                value={autoInstall}
                line="Velkaro restarts to install them, and the machines disconnect for a few seconds. A new major version, such as 1.0, waits for you to install it."
                error={errors.autoInstall ?? null}
                onChange={() => toggle('autoInstall', autoInstall, setAutoInstall, 'set_auto_install_updates')}
              />
              {update.betaAvailable && (
                <SwitchRow
                  label="Get beta versions"
                  value={beta}
                  line="New versions come here before they go to everyone, to try them early; they have had less testing. Turned off, Velkaro keeps the version it has until a newer one goes to everyone."
                  error={errors.beta ?? null}
                  onChange={() => {
                    if (beta === undefined) return;
                    void applyChange('beta', setBeta, beta, !beta, async () => {
                      const next = toUpdateStatus(await invoke('set_beta_updates', { enabled: !beta }));
                      if (next && open.current) setUpdate(next);
                    });
                  }}
                />
              )}
            </>
          )}
        </SettingsGroup>

        <SettingsGroup title="Notices" summary="Velkaro's license and those of the components it includes.">
          <div className="desk-row">
            <span>Velkaro beta license</span>
            <button type="button" className="desk-link-button" onClick={() => openNotices('velkaro')}>
              Open
            </button>
          </div>
          <div className="desk-row">
            <span>Third-party notices</span>
            <button type="button" className="desk-link-button" onClick={() => openNotices('thirdParty')}>
              Open
            </button>
          </div>
          <span className="desk-meta">
            Velkaro includes open-source components by other authors, each under its own license. Both open as text
            files.
          </span>
          <ErrorLine text={errors.notices} />
        </SettingsGroup>
      </div>
    </section>
  );
}
