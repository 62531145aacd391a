// Canned answers of a small layout: this machine and two others, one of them
// away, a server role with one client and a few log entries.
(function installFixtures() {
  const now = Date.now();
  const display = (id, machineId, name, x, y, width, height, extra) =>
    Object.assign({ id, machineId, name, x, y, width, height, scale: 1, isPrimary: false }, extra || {});

  const topology = {
    machines: [
      {
        id: 'desk-pc',
        name: 'desk-pc',
        isLocal: true,
        status: 'connected',
        inputEnabled: true,
        monitors: [display('desk-pc-1', 'desk-pc', 'DP-1', 0, 0, 2560, 1440, { isPrimary: true })],
      },
      {
        id: 'laptop',
        name: 'laptop',
        isLocal: false,
        status: 'connected',
        inputEnabled: null,
        monitors: [display('laptop-1', 'laptop', 'eDP-1', 2560, 360, 1920, 1200, { scale: 1.5 })],
      },
      {
        id: 'studio',
        name: 'studio',
        isLocal: false,
        status: 'disconnected',
        inputEnabled: null,
        monitors: [display('studio-1', 'studio', 'HDMI-1', -1920, 0, 1920, 1080, { absent: true })],
      },
    ],
    connections: [{ fromMonitor: 'desk-pc-1', fromEdge: 'right', toMonitor: 'laptop-1', toEdge: 'left' }],
  };

  const status = {
    isIdle: false,
    isServer: true,
    inputEnabled: true,
    listeningPort: 24900,
    connectedServer: null,
    connectedPeers: [{ id: 'laptop', address: '192.168.1.23:51234', code: '', encryption: 'TLS 1.3', paired: true }],
    pendingRequests: [],
    discoveredServers: [],
    pairingCode: null,
    legacyPairingCode: false,
    awaitingApproval: false,
    serverKeyChanged: null,
    inputTransferred: false,
  };

  const logs = [
    { id: 'd-1', timestampMs: now - 60000, level: 'info', source: 'Server', message: 'Listening on port 24900' },
    { id: 'd-2', timestampMs: now - 30000, level: 'info', source: 'Network', message: 'laptop connected' },
    {
      id: 'd-3',
      timestampMs: now - 5000,
      level: 'warn',
      source: 'Clipboard',
      message: 'A copy of 3 files was too large to share',
    },
  ];

  // The settings as get_daemon_mode answers them, and the update status.
  const daemonMode = {
    isServer: true,
    isIdle: false,
    autoAcceptConnections: false,
    shareClipboard: true,
    shareFiles: true,
    imageFiles: false,
    copyLimitMb: 1024,
    keepNetworkAwake: false,
    inputEnabled: true,
    pointerApps: [{ id: 'c:\\games\\arena.exe', name: 'Arena' }],
    shortcuts: {
      back: { key: 41, modifiers: ['ctrl', 'alt'], label: 'Ctrl+Alt+Esc' },
      keep: { key: 41, modifiers: ['ctrl', 'alt', 'shift'], label: 'Ctrl+Alt+Shift+Esc' },
    },
  };
  const updateStatus = {
    currentVersion: '0.9.6',
    enabled: true,
    betaAvailable: true,
    checking: false,
    installing: false,
    available: null,
    lastChecked: null,
    error: null,
    support: 'supported',
    downloadUrl: null,
  };

  window.__standInFixtures = {
    topology,
    status,
    logs,
    daemonMode,
    updateStatus,
    answers() {
      return {
        sync_with_daemon: { ok: topology },
        refresh_monitors: { ok: topology },
        get_capture_state: { ok: true },
        get_machine_names: { ok: { laptop: 'Laptop' } },
        get_platform: { ok: 'linux' },
        get_daemon_status: { ok: status },
        get_daemon_logs: { ok: logs },
        clear_daemon_logs: { ok: null },
        toggle_capture: { ok: false },
        open_devtools: { ok: null },
        get_copy_progress: { ok: null },
        move_machine: { ok: topology },
        add_connection: { ok: topology },
        remove_connection: { ok: topology },
        remove_monitor: { ok: topology },
        forget_machine: { ok: topology },
        set_machine_name: { ok: null },
        'plugin:app|version': { ok: '0.9.6' },
        start_discovery: { ok: 'Discovery started' },
        get_update_status: { ok: updateStatus },
        get_daemon_mode: { ok: daemonMode },
        is_autostart_enabled: { ok: false },
        get_daemon_lifecycle: { ok: 'shutdownWithApp' },
        get_auto_install_updates: { ok: false },
        get_beta_updates: { ok: false },
        get_finder_extension: { ok: { available: false, enabled: false, error: null } },
        get_running_apps: { ok: [] },
        'plugin:path|resolve_directory': { ok: '/home/user/.config' },
      };
    },
  };
})();
