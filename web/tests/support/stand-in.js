// The desktop program's end of the page's bridge, for a plain browser.
//
// It answers the page's calls as the shell would: each message is the JSON
// text {"cmd","args"} and each reply the JSON text {"ok":…} or {"error":"…"}.
// Tests script the answers per command, read every call, emit events and
// choose an item of the next native menu, all through window.__standIn.
(function installStandIn() {
  if (window.__standIn) return;

  const answers = new Map();
  const calls = [];
  const subscriptions = new Map();
  const menus = new Map();
  const menusShown = [];
  let nextSubscription = 1;
  let nextMenu = 1;
  let menuChoice = null;
  const held = new Map();

  const reply = (value) => JSON.stringify({ ok: value === undefined ? null : value });
  const failure = (text) => JSON.stringify({ error: String(text) });

  // A scripted answer: {ok: value}, {error: text}, {never: true},
  // {delayMs, ok | error}, {held: key} (answered by release(key, answer)),
  // {sequence: [answer, ...]} (the last one repeats) or a function of the
  // arguments that returns one of these.
  function settle(spec, args) {
    if (typeof spec === 'function') return settle(spec(args), args);
    if (spec && Array.isArray(spec.sequence)) {
      const next = spec.sequence.length > 1 ? spec.sequence.shift() : spec.sequence[0];
      return settle(next, args);
    }
    if (!spec || typeof spec !== 'object') return Promise.resolve(reply(spec));
    if (spec.never) return new Promise(() => {});
    if (spec.held !== undefined) {
      return new Promise((resolve) => {
        const waiting = held.get(spec.held) || [];
        waiting.push((answer) => settle(answer, args).then(resolve));
        held.set(spec.held, waiting);
      });
    }
    const text = 'error' in spec ? failure(spec.error) : reply(spec.ok);
    if (spec.delayMs) return new Promise((resolve) => setTimeout(() => resolve(text), spec.delayMs));
    return Promise.resolve(text);
  }

  function builtIn(cmd, args) {
    switch (cmd) {
      case 'plugin:event|listen': {
        const id = nextSubscription++;
        subscriptions.set(id, { event: args.event, listener: args.listener });
        return Promise.resolve(reply(id));
      }
      case 'plugin:event|unlisten':
        subscriptions.delete(args.id);
        return Promise.resolve(reply(null));
      case 'plugin:menu|new': {
        const id = `menu-${nextMenu++}`;
        menus.set(id, args.items);
        return Promise.resolve(reply(id));
      }
      case 'plugin:menu|popup': {
        const items = menus.get(args.menu) || [];
        menusShown.push(items);
        const chosen = items.find((item) => item.text !== undefined && item.text === menuChoice);
        menuChoice = null;
        return Promise.resolve(reply(chosen ? chosen.id : null));
      }
      default:
        return null;
    }
  }

  function handle(message) {
    let call;
    try {
      call = JSON.parse(message);
    } catch {
      return Promise.resolve(failure('The message is not JSON'));
    }
    const cmd = call.cmd;
    const args = call.args && typeof call.args === 'object' ? call.args : {};
    calls.push({ cmd, args, at: Date.now() });
    if (answers.has(cmd)) return settle(answers.get(cmd), args);
    const shell = builtIn(cmd, args);
    if (shell) return shell;
    return Promise.resolve(failure(`Command ${cmd} not found`));
  }

  const standIn = {
    calls,
    menusShown,
    answer(cmd, spec) {
      answers.set(cmd, spec);
    },
    answerAll(table) {
      for (const [cmd, spec] of Object.entries(table)) answers.set(cmd, spec);
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    subscribed(event) {
      return [...subscriptions.values()].filter((s) => s.event === event).length;
    },
    // Answers every call held under the key, and later calls the same way.
    release(key, spec) {
      const waiting = held.get(key) || [];
      held.delete(key);
      for (const [cmd, current] of answers) {
        if (current && current.held === key) answers.set(cmd, spec);
      }
      waiting.forEach((answer) => answer(spec));
    },
    chooseMenuItem(text) {
      menuChoice = text;
    },
    // Delivers an event to every subscription of it, as the shell does:
    // the payload travels as JSON text and is handed over as a value.
    emit(event, payload) {
      standIn.emitText(event, JSON.stringify(payload === undefined ? null : payload));
    },
    emitText(event, payloadText) {
      for (const s of subscriptions.values()) {
        if (s.event === event) window.__velkaro.deliver(s.listener, event, payloadText);
      }
    },
    useFixtures() {
      const f = window.__standInFixtures;
      if (f) standIn.answerAll(f.answers());
    },
  };

  Object.defineProperty(window, 'webkit', {
    value: { messageHandlers: { velkaro: { postMessage: (message) => handle(message) } } },
    configurable: true,
  });
  window.__standIn = standIn;
})();
