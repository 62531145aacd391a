#!/usr/bin/env bash
# Two machines through the desktop program: on each of "alpha" and "bravo"
# (network namespaces of their own joined by a veth pair, each with its own
# Xvfb display, session bus with dunst, and home folder) velkaro-ui is
# started as a user starts it, and starts its own daemon. The page is driven
# inside the real window through WebKitWebDriver, the tray is read over the
# session bus, notifications are watched with dbus-monitor, the user's
# keyboard and mouse on alpha are xdotool and an xev window on each display
# shows what arrived. Every step waits for what it expects, up to a
# deadline, prints what it saw when that does not come, and leaves a
# screenshot of each window beside the logs.
#
#   two_desktops.sh <velkaro-ui>
#
# The program runs with VELKARO_UI_AUTOMATION=1, its test-only switch that
# lets a WebDriver session drive the window. Exits 0 when every step passed,
# 1 on the first failed step, and 77 (the test's skip code) when network
# namespaces cannot be made here.
set -uo pipefail

ui_program=$(realpath "${1:?usage: two_desktops.sh <velkaro-ui>}")
here=$(dirname "$(realpath "$0")")
. "$here/machines.sh"
need_tools ip nsenter setpriv Xvfb xdotool xev xclip dbus-run-session dbus-monitor gdbus dunst \
  WebKitWebDriver python3 sha256sum ss

# The page asks for the layout every 2 s, and the daemon logs each request.
quiet_lines='UI requested topology'
readonly kInspectorPort=2229
readonly kDriverPort=4444

make_machines 10.213.2.1 10.213.2.2
start_xvfb alpha
start_xvfb bravo
say "alpha on display $display_alpha, bravo on $display_bravo"

# --- the desktop on each machine ------------------------------------------------

# enter_desktop <machine>: as `enter_machine`, with the machine's session bus.
enter_desktop() {
  enter_machine "$1"
  local bus_var="bus_$1"
  entry+=(DBUS_SESSION_BUS_ADDRESS="${!bus_var:-}" WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1)
}

# desk <machine> <command...>: runs a command in that machine's desktop.
desk() {
  local -a entry
  enter_desktop "$1"
  shift
  "${entry[@]}" "$@"
}

# start_bus <machine>: the machine's session bus, its address in bus_<machine>,
# with dunst serving notifications and dbus-monitor writing each Notify call
# to notify-<machine>.log.
start_bus() {
  local machine=$1
  enter_machine "$machine"
  "${entry[@]}" setpriv --pdeathsig KILL dbus-run-session -- sh -c \
    'echo "$DBUS_SESSION_BUS_ADDRESS" >"$0.address"; echo $$ >"$0.pid"; exec sleep infinity' \
    "$work/bus-$machine" >"$work/bus-$machine.out" 2>&1 &
  pids+=($!)
  printf -v "bus_runner_$machine" '%s' "$!"
  local _
  for _ in $(seq 200); do
    [ -s "$work/bus-$machine.pid" ] && break
    sleep 0.02
  done
  [ -s "$work/bus-$machine.address" ] || fail "no session bus on $machine"
  printf -v "bus_$machine" '%s' "$(cat "$work/bus-$machine.address")"
  enter_desktop "$machine"
  "${entry[@]}" setpriv --pdeathsig KILL dunst >"$work/dunst-$machine.out" 2>&1 &
  pids+=($!)
  "${entry[@]}" setpriv --pdeathsig KILL dbus-monitor --session \
    "interface='org.freedesktop.Notifications',member='Notify'" >"$work/notify-$machine.log" 2>&1 &
  pids+=($!)
}

# start_program <machine>: velkaro-ui with WebDriver's hold on its window,
# and WebKitWebDriver beside it; sets ui_<machine> to the program's id.
start_program() {
  local machine=$1
  enter_desktop "$machine"
  "${entry[@]}" VELKARO_UI_AUTOMATION=1 WEBKIT_INSPECTOR_SERVER=127.0.0.1:$kInspectorPort \
    "$ui_program" >>"$work/ui-$machine.log" 2>&1 &
  pids+=($!)
  printf -v "ui_$machine" '%s' "$!"
  "${entry[@]}" setpriv --pdeathsig KILL WebKitWebDriver --port=$kDriverPort \
    --target=127.0.0.1:$kInspectorPort >"$work/webdriver-$machine.out" 2>&1 &
  pids+=($!)
}

# wd <machine> <webdriver.py arguments...>: one command of the machine's
# WebDriver session.
wd() {
  local machine=$1
  shift
  local sid_var="sid_$machine"
  desk "$machine" python3 "$here/webdriver.py" $kDriverPort "${!sid_var}" "$@"
}

# open_session <machine>: a WebDriver session on the program's main window,
# once the program's inspector server answers; sets sid_<machine>.
open_session() {
  local machine=$1 sid
  local deadline=$(($(now_us) + 30000000))
  while :; do
    sid=$(desk "$machine" python3 "$here/webdriver.py" $kDriverPort new 2>"$work/session-$machine.out")
    [ -n "$sid" ] && break
    if (($(now_us) > deadline)); then
      cat "$work/session-$machine.out"
      fail "no WebDriver session on $machine's window within 30 s"
    fi
    sleep 0.2
  done
  printf -v "sid_$machine" '%s' "$sid"
}

# await_js <machine> <seconds> <what> <function body>: runs the function body
# in the machine's page until it returns something other than null, false,
# "" or []; leaves that JSON in $seen.
await_js() {
  local machine=$1 limit=$2 what=$3 script=$4
  local deadline=$(($(now_us) + limit * 1000000))
  while :; do
    seen=$(wd "$machine" js "$script" 2>&1)
    case $seen in
      null | false | '""' | '[]' | WebDriver* | '') ;;
      *)
        say "  $machine's page shows $what: $(echo "$seen" | cut -c1-200)"
        return 0
        ;;
    esac
    if (($(now_us) > deadline)); then
      echo "  $machine's page, last answer: $(echo "$seen" | cut -c1-300)"
      echo "  $machine's page text: $(wd "$machine" js 'return document.body.innerText' | cut -c1-600)"
      fail "$machine's page shows no $what within $limit s"
    fi
    sleep 0.1
  done
}

# click <machine> <what> <function body returning the element>
click() {
  local machine=$1 what=$2 script=$3
  wd "$machine" click "$script" || fail "cannot click $what on $machine"
  say "  $machine: clicked $what"
}

# The element of the selector whose text contains the given text, or null.
element_with() {
  printf 'return [...document.querySelectorAll(%s)].find((e) => e.textContent.includes(%s)) ?? null' \
    "'$1'" "'$2'"
}

# screenshots: a picture of each window as the step left it, kept with the
# logs when a step fails.
screenshots() {
  local machine file
  for machine in alpha bravo; do
    local sid_var="sid_$machine"
    [ -n "${!sid_var:-}" ] || continue
    file="$work/shot-$machine-${step_name//[^a-z]/-}.png"
    wd "$machine" shot "$file" >/dev/null 2>&1 && echo "screenshot of $machine's window: $file"
  done
}
desk_step() {
  local began=$(now_us)
  screenshots >/dev/null
  say "  (screenshots of '$step_name' took $(seconds $(($(now_us) - began))) s)"
  step "$@"
}
on_failure() { screenshots; }

# The other ends: the session buses, and what they started for the program
# (the accessibility bus), which would outlive them.
before_cleanup() {
  local machine runner bus service
  for machine in alpha bravo; do
    runner="bus_runner_$machine"
    for bus in $(pgrep -P "${!runner:-0}" -x dbus-daemon); do
      for service in $(pgrep -P "$bus"); do kill "$service" 2>/dev/null; done
    done
    [ -s "$work/bus-$machine.pid" ] && kill "$(cat "$work/bus-$machine.pid")" 2>/dev/null
  done
  # An accessibility bus that left its session bus: its own bus daemon has
  # its socket in a machine's home here, and its launcher is that daemon's
  # parent.
  local pid parent
  for pid in $(pgrep -f -- "--address=unix:path=$work/"); do
    parent=$(ps -o ppid= -p "$pid" | tr -d ' ')
    kill "$pid" 2>/dev/null
    [ -n "$parent" ] && [ "$parent" != 1 ] && kill "$parent" 2>/dev/null
  done
}

# tray_name <machine>: the bus name of the program's tray item.
tray_name() {
  local ui_var="ui_$1"
  desk "$1" gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames |
    grep -o "org\.kde\.StatusNotifierItem-${!ui_var}-[0-9]*" | head -1
}

# tray_tooltip <machine>: the title of the tray item's tooltip.
tray_tooltip() {
  local name
  name=$(tray_name "$1")
  [ -n "$name" ] || return 1
  desk "$1" gdbus call --session --dest "$name" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip |
    sed -n "s/^(<('[^']*', @a(iiay) \[\], '\([^']*\)'.*/\1/p"
}

# await_tooltip <machine> <seconds> <extended regex>
await_tooltip() {
  local machine=$1 limit=$2 pattern=$3 text
  local deadline=$(($(now_us) + limit * 1000000))
  while :; do
    text=$(tray_tooltip "$machine")
    if echo "$text" | grep -Eq -- "$pattern"; then
      say "  $machine's tray tooltip: $text"
      return 0
    fi
    if (($(now_us) > deadline)); then
      fail "$machine's tray tooltip is \"$text\", not /$pattern/ within $limit s"
    fi
    sleep 0.1
  done
}

# tray_menu_click <machine> <label>: a click on the tray menu's item, as the
# tray host sends it.
tray_menu_click() {
  local machine=$1 label=$2 name layout id
  name=$(tray_name "$machine")
  layout=$(desk "$machine" gdbus call --session --dest "$name" --object-path /MenuBar \
    --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '@as []' 2>&1)
  id=$(echo "$layout" | grep -oE "\(([0-9]+), \{[^}]*'label': <'$label'>" | grep -oE '^\([0-9]+' |
    tr -d '(')
  [ -n "$id" ] || fail "$machine's tray menu has no \"$label\": $layout"
  desk "$machine" gdbus call --session --dest "$name" --object-path /MenuBar \
    --method com.canonical.dbusmenu.Event "$id" clicked '<int32 0>' 0 >/dev/null ||
    fail "$machine's tray menu did not take the click on \"$label\""
  say "  $machine: tray menu \"$label\""
}

# machine_daemons <machine>: the ids of velkaro's daemons in that machine's
# network namespace.
machine_daemons() {
  local ns pid
  if [ "$1" = bravo ]; then ns=$(readlink /proc/"$bravo_ns"/ns/net); else ns=$(readlink /proc/self/ns/net); fi
  for pid in $(pgrep -x velkarod; pgrep -x velkaro-daemon); do
    [ "$(readlink /proc/"$pid"/ns/net 2>/dev/null)" = "$ns" ] && echo "$pid"
  done
}

# await_daemon <machine> <seconds>: one daemon, the program's child, whose
# id is left in daemon_<machine>.
await_daemon() {
  local machine=$1 limit=$2 ui_var="ui_$1" found
  local deadline=$(($(now_us) + limit * 1000000))
  while :; do
    found=$(machine_daemons "$machine")
    if [ "$(echo "$found" | grep -c .)" = 1 ] && [ "$(ps -o ppid= -p "$found" | tr -d ' ')" = "${!ui_var}" ]; then
      printf -v "daemon_$machine" '%s' "$found"
      say "  $machine's daemon $found is the program's child, the only one there"
      return 0
    fi
    if (($(now_us) > deadline)); then
      ps -o pid,ppid,args -p "$(echo $found | tr ' ' ,)" 2>/dev/null
      fail "$machine has daemons '$(echo $found)', not one child of the program ${!ui_var}"
    fi
    sleep 0.1
  done
}

# keys_down <machine>: the keycodes that machine's X server holds down.
keys_down() { desk "$1" python3 "$here/x_keys_down.py" | tr '\n' ' '; }

# cross: moves alpha's pointer over its right edge onto bravo.
cross() {
  alpha_input mousemove 1910 500
  await_pointer alpha 3 "at the right edge" 'px == 1910 && py == 500'
  # An absolute XTest move gives no raw event: the capture learns of it when
  # it has been idle for 100 ms, and counts the next move from there.
  sleep 0.3
  alpha_input mousemove_relative 30 0
  await_pointer bravo 5 "just inside its left edge" 'px <= 25 && py >= 495 && py <= 505'
}

# back: moves the pointer from bravo back over the edge to alpha.
back() {
  alpha_input mousemove_relative -- -300 0
  await_pointer alpha 5 "back at alpha's right edge" 'px >= 1600 && px <= 1919 && py == 500'
}

# --- the steps ---------------------------------------------------------------------

desk_step "both programs started"
for machine in alpha bravo; do
  start_bus "$machine"
  start_xev "$machine"
done
for machine in alpha bravo; do start_program "$machine"; done
for machine in alpha bravo; do
  open_session "$machine"
  await_js "$machine" 30 "its own name in the rail" \
    "return document.querySelector('.rail-name')?.textContent === '$machine' && location.href"
  await_tooltip "$machine" 15 '^Velkaro · '
  await_daemon "$machine" 15
done

desk_step "pairing"
click alpha "Start server" "$(element_with 'button' 'Start server')"
await_js alpha 15 "the server role" "$(element_with '.rail .desk-meta' 'server on port 24900')"
await_js bravo 20 "alpha found on the network" "$(element_with '.desk-server-list button' 'alpha')"
click bravo "alpha in the list of servers" "$(element_with '.desk-server-list button' 'alpha')"
await_js alpha 20 "bravo's request with its code" \
  "return document.querySelector('.rail-request-code .desk-code')?.textContent ?? null"
alpha_code=$(echo "$seen" | tr -d '"')
await_js bravo 10 "the pairing code" \
  "return document.querySelector('.rail .desk-code')?.textContent ?? null"
bravo_code=$(echo "$seen" | tr -d '"')
[ "$alpha_code" = "$bravo_code" ] && [[ $alpha_code =~ ^[0-9\ ]{6,7}$ ]] ||
  fail "alpha shows the code '$alpha_code', bravo '$bravo_code'"
say "  both windows show the code $alpha_code"

desk_step "accept"
click alpha "Accept" "$(element_with 'button' 'Accept')"
await_js alpha 15 "bravo among the machines" "return (() => { $(element_with '.rail-machine' 'bravo') })() &&
  !document.querySelector('.rail-request-code')"
await_js bravo 15 "alpha among the machines" "$(element_with '.rail-machine' 'alpha')"
# The client names its server by the host it connected to: the address of
# the server found on the network.
await_tooltip bravo 15 '^Velkaro · client of 10\.213\.2\.1$'

desk_step "layout"
# Where alpha's desk draws each display, in the view's pixels.
boxes_script="return Object.fromEntries([...document.querySelectorAll('.desk-screen')].map((e) => {
  const r = e.getBoundingClientRect();
  return [e.dataset.display, [r.left, r.top, r.width, r.height].map(Math.round)];
}))"
await_js alpha 15 "two displays on the desk" \
  "const b = (() => { $boxes_script })(); return Object.keys(b).length === 2 ? b : null"
boxes=$seen
bravo_display=$(echo "$boxes" | grep -oE '"[^"]+-mon-[0-9]+"' | grep -v '"local-mon' | head -1 | tr -d '"')
[ -n "$bravo_display" ] || fail "no display of bravo on alpha's desk: $boxes"
read -r lx ly lw lh < <(echo "$boxes" | grep -oE '"local-mon-0": \[[^]]*\]' | grep -oE '\[.*' | tr -d '[],')
read -r bx by bw bh < <(echo "$boxes" | grep -oE "\"$bravo_display\": \[[^]]*\]" | grep -oE '\[.*' |
  tr -d '[],')
[ -n "${lw:-}" ] && [ -n "${bw:-}" ] || fail "cannot read the displays' places: $boxes"
# Bravo's display is dragged by its middle until its left edge meets this
# machine's right edge, level with it.
wd alpha drag $((bx + bw / 2)) $((by + bh / 2)) $((bx + bw / 2 + 20)) $((by + bh / 2)) \
  $((lx + lw + bw / 2 + 2)) $((ly + lh / 2)) || fail "the drag of bravo's display failed"
await_js alpha 10 "bravo's display right of this machine's" \
  "const b = (() => { $boxes_script })(); const l = b['local-mon-0'], r = b['$bravo_display'];
   return Math.abs(r[0] - (l[0] + l[2])) <= 2 && Math.abs(r[1] - l[1]) <= 2 ? b : null"
read -r lx ly lw lh < <(echo "$seen" | grep -oE '"local-mon-0": \[[^]]*\]' | grep -oE '\[.*' | tr -d '[],')
wd alpha drag $((lx + lw - 8)) $((ly + lh / 2)) $((lx + lw - 2)) $((ly + lh / 2)) \
  $((lx + lw + 1)) $((ly + lh / 2)) || fail "the drag of the link failed"
await_js alpha 10 "the link in the layout answer" \
  "return window.webkit.messageHandlers.velkaro.postMessage(JSON.stringify({cmd: 'get_topology', args: {}}))
     .then((reply) => { const t = JSON.parse(reply).ok;
       const link = (t.connections ?? []).find((c) => c.fromMonitor === 'local-mon-0' &&
         c.fromEdge === 'right' && c.toMonitor === '$bravo_display' && c.toEdge === 'left');
       return link ? JSON.stringify(link) : null; })"
await_js alpha 10 "the link drawn" "return document.querySelector('.desk-link[data-link=\"local-mon-0:right\"]') !== null"

# The program's window takes the keyboard focus when it is shown; the keys
# of the test go to the xev window on bravo.
focus_xev() {
  desk "$1" xdotool search --name '^Event Tester$' windowfocus --sync ||
    fail "cannot focus $1's xev window"
}

# The desk of both pages marks bravo as the machine with the pointer.
pointer_on_bravo="return [...document.querySelectorAll('.desk-group-label')].some((e) =>
  e.textContent.includes('bravo') && e.textContent.includes('pointer is here'))"

desk_step "crossing and typing"
focus_xev bravo
cross
typing_reaches_bravo
for machine in alpha bravo; do await_js "$machine" 10 "the pointer on bravo" "$pointer_on_bravo"; done

desk_step "a folder copied on alpha, pasted on bravo"
back
folder="$work/alpha-home/Holiday photos"
mkdir -p "$folder/day two"
for part in 1 2 3; do head -c $((5 * 1024 * 1024)) /dev/urandom >"$folder/part $part.bin"; done
head -c $((5 * 1024 * 1024)) /dev/urandom >"$folder/day two/part 4.bin"
uri_list=$(printf 'file://%s\r\n' "$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$folder")")
enter_desktop alpha
printf '%s' "$uri_list" | "${entry[@]}" setpriv --pdeathsig KILL xclip -selection clipboard \
  -t text/uri-list -quiet >/dev/null 2>&1 &
pids+=($!)
await_clipboard alpha 5 "$(printf '%s' "$uri_list" | tr -d '\r')" text/uri-list
# Every text the copy-progress view shows on bravo, as it changes.
wd bravo js "window.__copyTexts = [];
  new MutationObserver(() => {
    const view = document.querySelector('section[aria-label=\"Incoming copy\"]');
    const text = view ? view.textContent : '';
    if (text && window.__copyTexts.at(-1) !== text) window.__copyTexts.push(text);
  }).observe(document.body, {subtree: true, childList: true, characterData: true});
  return true" >/dev/null || fail "cannot watch bravo's copy-progress view"
cross
# The files are fetched whole into bravo's cache before they go on its
# clipboard as a file list.
deadline=$(($(now_us) + 30000000))
while :; do
  pasted=$(desk bravo timeout 10 xclip -selection clipboard -o -t text/uri-list 2>&1)
  echo "$pasted" | grep -q '^file://' && break
  (($(now_us) < deadline)) || fail "bravo pastes no file list within 30 s: $pasted"
  sleep 0.2
done
say "  bravo pastes: $(echo "$pasted" | tr -d '\r' | head -3)"
cached=$(echo "$pasted" | tr -d '\r' | grep -m1 '^file://' | sed 's|^file://||' |
  python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.stdin.read().strip()))')
[ -d "$cached" ] || fail "bravo's paste names no folder: $pasted"
case $cached in "$work/bravo-home/"*) ;; *) fail "bravo's copy is not in bravo's cache: $cached" ;; esac
await_js bravo 30 "the copy arrived in full" \
  "return (window.__copyTexts ?? []).find((t) => t.includes('20.0 MB · arrived')) ?? null"
say "  bravo's copy-progress view showed: $(wd bravo js 'return window.__copyTexts' | cut -c1-300)"
(cd "$folder" && find . -type f -exec sha256sum {} + | sort -k2) >"$work/sums-alpha.txt"
(cd "$cached" && find . -type f -exec sha256sum {} + | sort -k2) >"$work/sums-bravo.txt"
cmp -s "$work/sums-alpha.txt" "$work/sums-bravo.txt" ||
  fail "the files differ: $(diff "$work/sums-alpha.txt" "$work/sums-bravo.txt" | head -10)"
say "  the $(wc -l <"$work/sums-bravo.txt") files in bravo's cache ($cached) have equal SHA-256"

desk_step "bravo's daemon killed"
mark "$work/ui-bravo.log"
mark "$work/notify-alpha.log"
kill -KILL "$daemon_bravo"
await 5 "$work/ui-bravo.log" 'Daemon sidecar exited' "bravo's program seeing its daemon end"
# The program does not start it again by itself: the tray says that it does
# not run, and its menu offers the start.
await_tooltip bravo 10 '^Velkaro · background service not running$'
# Its page keeps what the daemon last told it and notes the outage in the
# diagnostics.
await_js bravo 10 "the rail as the daemon left it" \
  "return document.querySelector('.rail')?.innerText.includes('alpha')"
click bravo "Diagnostics" "$(element_with '.rail-foot button' 'Diagnostics')"
await_js bravo 10 "the daemon's outage in the diagnostics" \
  "$(element_with '[aria-label=\"Diagnostics\"]' 'Daemon IPC unavailable')"
keys=$(keys_down bravo)
[ -z "${keys// /}" ] || fail "keys left pressed on bravo: $keys"
say "  no key is pressed on bravo"
await 10 "$work/notify-alpha.log" '^ *string "[^"]*bravo' "a notification on alpha naming bravo"
# Its tray menu offers the choice of a role, which starts the daemon again.
layout=$(desk bravo gdbus call --session --dest "$(tray_name bravo)" --object-path /MenuBar \
  --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '@as []' 2>&1)
echo "$layout" | grep -q "'label': <'Choose role…'>" || fail "bravo's tray menu: $layout"
say "  bravo's tray menu offers \"Choose role…\""

desk_step "quit from the tray"
for machine in alpha bravo; do
  ui_var="ui_$machine"
  tray_menu_click "$machine" "Quit Velkaro"
  deadline=$(($(now_us) + 15000000))
  while kill -0 "${!ui_var}" 2>/dev/null && (($(now_us) < deadline)); do sleep 0.1; done
  kill -0 "${!ui_var}" 2>/dev/null && fail "$machine's program still runs 15 s after Quit"
  wait "${!ui_var}"
  code=$?
  [ "$code" = 0 ] || fail "$machine's program exited $code after Quit"
  say "  $machine's program exited 0"
  printf -v "sid_$machine" '%s' ""
  deadline=$(($(now_us) + 10000000))
  while [ -n "$(machine_daemons "$machine")" ] && (($(now_us) < deadline)); do sleep 0.1; done
  [ -z "$(machine_daemons "$machine")" ] || fail "$machine's daemon still runs: $(machine_daemons "$machine")"
  listening=$(desk "$machine" ss -Hltn '( sport = :24900 or sport = :24901 )')
  [ -z "$listening" ] || fail "something listens on $machine: $listening"
  say "  $machine's daemon ended; nothing listens on 24900 or 24901"
done

step_name="done"
say "PASS: every step of the two desktops"
