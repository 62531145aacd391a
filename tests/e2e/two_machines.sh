#!/usr/bin/env bash
# Two machines end to end: a server "alpha" and a client "bravo", each in a
# network namespace of its own joined by a veth pair, each with its own Xvfb
# display, home folder and control endpoint. The user's keyboard and mouse
# on alpha are xdotool; an xev window on each display shows what arrived.
# Every step waits for the event or state it expects, up to a deadline, and
# prints what it saw when that does not come.
#
#   two_machines.sh <velkaro-daemon> <velkaro-ctl>
#
# Exits 0 when every step passed, 1 on the first failed step, and 77 (the
# test's skip code) when network namespaces cannot be made here.
set -uo pipefail

readonly kSkip=77
daemon_program=$(realpath "${1:?usage: two_machines.sh <velkaro-daemon> <velkaro-ctl>}")
ctl_program=$(realpath "${2:?usage: two_machines.sh <velkaro-daemon> <velkaro-ctl>}")

# The whole test runs inside a fresh network namespace: alpha's. Nothing
# started here can reach the machine's real network.
if [ "${VELKARO_E2E_INSIDE:-}" != 1 ]; then
  if ! unshare -n true 2>/dev/null; then
    echo "SKIP: cannot make a network namespace here"
    exit $kSkip
  fi
  VELKARO_E2E_INSIDE=1 exec unshare -n -- "$BASH" "$0" "$daemon_program" "$ctl_program"
fi

for tool in ip nsenter setpriv Xvfb xdotool xev xclip; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps)"; exit 1; }
done

work=$(mktemp -d /tmp/velkaro-e2e.XXXXXX)
pids=()
step_name="setting up"

# --- bookkeeping --------------------------------------------------------------

cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -CONT "$pid" 2>/dev/null; kill "$pid" 2>/dev/null; done
  # Whatever has not ended 5 s after SIGTERM is named and killed.
  local deadline=$(($(now_us) + 5000000))
  for pid in "${pids[@]}"; do
    while kill -0 "$pid" 2>/dev/null && (($(now_us) < deadline)); do sleep 0.05; done
    if kill -0 "$pid" 2>/dev/null; then
      echo "still running 5 s after SIGTERM, killed: $(tr '\0' ' ' </proc/"$pid"/cmdline)"
      if command -v gdb >/dev/null; then
        timeout 30 gdb -batch -p "$pid" -ex 'thread apply all bt' 2>/dev/null | grep -E '^(Thread|#)'
      fi
      kill -KILL "$pid" 2>/dev/null
      [ "$step_name" = done ] && unclean=1 && keep_work=1
    fi
    wait "$pid" 2>/dev/null
  done
  if [ "${keep_work:-0}" = 1 ]; then
    echo "logs kept in $work"
  else
    rm -rf "$work"
  fi
  [ "${unclean:-0}" = 1 ] && exit 1
  return 0
}
trap cleanup EXIT

# Microseconds of the monotonic-enough wall clock, and seconds as text.
now_us() { echo "${EPOCHREALTIME/./}"; }
seconds() { printf '%d.%02d' $(($1 / 1000000)) $(($1 % 1000000 / 10000)); }
elapsed() { printf '%6s' "$(seconds $(($(now_us) - started)))"; }
started=$(now_us)
say() { echo "[$(elapsed) s] $*"; }

# Prints the last lines of every log, then fails the test.
fail() {
  echo "FAIL in step '$step_name': $*"
  local f
  for f in "$work"/*.log "$work"/*.out; do
    [ -s "$f" ] || continue
    echo "----- $(basename "$f") (last 25 lines)"
    tail -n 25 "$f" | cut -c1-400
  done
  keep_work=1
  exit 1
}

step() {
  step_name=$*
  say "STEP $step_name"
}

# mark <file>: remembers how many lines <file> has, so that a wait afterwards
# only looks at what came later.
declare -A marks
mark() { marks[$1]=$(wc -l <"$1" 2>/dev/null || echo 0); }
since_mark() {
  case $1 in
    */xev-*) tail -n +"$((${marks[$1]:-0} + 1))" "$1" 2>/dev/null | xev_keys ;;
    *) tail -n +"$((${marks[$1]:-0} + 1))" "$1" 2>/dev/null ;;
  esac
}

# await <seconds> <file> <extended regex> <what>: waits for a line matching
# the pattern after the file's mark; prints it and leaves it in $seen.
await() {
  local limit=$1 file=$2 pattern=$3 what=$4
  local deadline=$(($(now_us) + limit * 1000000))
  while :; do
    seen=$(since_mark "$file" | grep -E -m1 -- "$pattern")
    if [ -n "$seen" ]; then
      say "  saw $what: $(echo "$seen" | cut -c1-200)"
      return 0
    fi
    if (($(now_us) > deadline)); then
      echo "  lines of $(basename "$file") since the step began:"
      since_mark "$file" | tail -n 15 | cut -c1-300 | sed 's/^/    /'
      fail "no $what within $limit s (looked for /$pattern/ in $(basename "$file"))"
    fi
    sleep 0.05
  done
}

# absent <file> <regex> <what>: fails when a line after the mark matches.
absent() {
  local hit
  hit=$(since_mark "$1" | grep -E -m1 -- "$2")
  [ -z "$hit" ] || fail "unexpected $3: $hit"
  say "  no $3, as expected"
}

# --- the two machines -----------------------------------------------------------

# Bravo's namespace is held by a process that dies with this script.
ip link set lo up || fail "cannot bring up alpha's loopback"
unshare -n -- setpriv --pdeathsig KILL sleep infinity &
bravo_ns=$!
pids+=("$bravo_ns")
for _ in $(seq 100); do
  [ "$(readlink /proc/$bravo_ns/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
  sleep 0.02
done
in_bravo() { nsenter -t "$bravo_ns" -n -- "$@"; }
in_bravo ip link set lo up || fail "cannot bring up bravo's loopback"
if ! ip link add velkaro-a type veth peer name velkaro-b; then
  echo "SKIP: cannot make a veth pair here"
  exit $kSkip
fi
ip link set velkaro-b netns "$bravo_ns" || fail "cannot move the veth end to bravo"
ip addr add 10.213.0.1/24 dev velkaro-a && ip link set velkaro-a up || fail "alpha's address"
in_bravo sh -c 'ip addr add 10.213.0.2/24 dev velkaro-b && ip link set velkaro-b up' ||
  fail "bravo's address"

# enter <machine>: sets the array `entry` to the command prefix that runs a
# program in that machine's network namespace. Programs started in the
# background go through it without a shell function, so that $! is theirs.
enter() {
  entry=()
  if [ "$1" = bravo ]; then entry=(nsenter -t "$bravo_ns" -n --); fi
}

# start_xvfb <machine>: one 1920x1080 display on a free number; sets
# display_<machine>. (Xvfb's -displayfd cannot be trusted here: servers in
# separate network namespaces do not see each other's sockets.)
start_xvfb() {
  local name=$1 n
  enter "$name"
  for ((n = 100 + ($$ % 300) * 3; n < 1100; n++)); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    "${entry[@]}" setpriv --pdeathsig KILL Xvfb ":$n" -noreset -nolisten tcp \
      -screen 0 1920x1080x24 >"$work/xvfb-$name.out" 2>&1 &
    local pid=$!
    pids+=("$pid")
    local tries
    for tries in $(seq 200); do
      kill -0 "$pid" 2>/dev/null || break
      if [ -S "/tmp/.X11-unix/X$n" ] &&
        "${entry[@]}" env DISPLAY=":$n" xdotool getmouselocation >/dev/null 2>&1; then
        printf -v "display_$name" ':%s' "$n"
        return 0
      fi
      sleep 0.05
    done
  done
  fail "Xvfb for $name did not start"
}
start_xvfb alpha
start_xvfb bravo
say "alpha on display $display_alpha, bravo on $display_bravo"

mkdir -p "$work/alpha-home" "$work/bravo-home"
touch "$work/daemon-alpha.out" "$work/daemon-bravo.out"

# enter_machine <machine>: as `enter`, with the machine's display and home.
enter_machine() {
  enter "$1"
  local display_var="display_$1"
  entry+=(env -u XDG_CONFIG_HOME -u VELKARO_LOG -u XAUTHORITY HOME="$work/$1-home"
    DISPLAY="${!display_var}" NO_COLOR=1)
}

# on <machine> <command...>: runs a command on that machine in the foreground.
on() {
  local -a entry
  enter_machine "$1"
  shift
  "${entry[@]}" "$@"
}

# start_daemon <machine> <args...>: sets daemon_<machine> to its process id.
start_daemon() {
  local machine=$1
  shift
  enter_machine "$machine"
  "${entry[@]}" setpriv --pdeathsig KILL "$daemon_program" --name "$machine" "$@" \
    >>"$work/daemon-$machine.out" 2>&1 &
  pids+=($!)
  printf -v "daemon_$machine" '%s' "$!"
  mark "$work/daemon-$machine.out"
  await 15 "$work/daemon-$machine.out" "IPC server listening" "$machine's control endpoint"
}

# watch_events <machine>: follows the daemon's control events into
# events-<machine>.log; ends by itself when the daemon goes away.
watch_events() {
  enter_machine "$1"
  "${entry[@]}" setpriv --pdeathsig KILL "$ctl_program" --events </dev/null \
    >>"$work/events-$1.log" 2>&1 &
  pids+=($!)
}

# request <machine> <type> [fields]: one control request; prints the response.
request() {
  local line
  line=$(printf '{"kind":"request","type":"%s"%s}' "$2" "${3:+,$3}")
  echo "$line" | on "$1" timeout 10 "$ctl_program" | grep -m1 '"kind":"response"'
}

# request_ok <machine> <type> [fields]: a request that must succeed.
request_ok() {
  local response
  response=$(request "$@")
  echo "$response" | grep -q '"type":"\(ok\|topology\)"' || fail "$1's $2 was answered: $response"
  say "  $1 $2: $(echo "$response" | cut -c1-160)"
}

# xev window filling the display, its output in xev-<machine>.log; a wait
# on that file sees its key events as "KeyPress k" lines (see since_mark).
start_xev() {
  enter_machine "$1"
  "${entry[@]}" setpriv --pdeathsig KILL stdbuf -oL xev -event keyboard \
    -geometry 1920x1080+0+0 >>"$work/xev-$1.log" 2>&1 &
  pids+=($!)
}
xev_keys() {
  awk '/^Key(Press|Release)/ { kind = $1 }
       /keysym 0x/ && kind != "" { s = $0; sub(/.*keysym 0x[0-9a-f]+, /, "", s);
                                   sub(/\).*/, "", s); print kind, s; kind = "" }'
}

# pointer <machine>: sets px and py to where that display's pointer is.
pointer() {
  local X Y SCREEN WINDOW
  eval "$(on "$1" xdotool getmouselocation --shell)"
  px=$X
  py=$Y
}

# await_pointer <machine> <seconds> <what> <arithmetic test of px and py>
await_pointer() {
  local machine=$1 limit=$2 what=$3 test=$4
  local deadline=$(($(now_us) + limit * 1000000))
  while :; do
    pointer "$machine"
    if (($test)); then
      say "  $machine's pointer at ($px, $py): $what"
      return 0
    fi
    if (($(now_us) > deadline)); then
      fail "$machine's pointer at ($px, $py), not $what ($test) within $limit s"
    fi
    sleep 0.05
  done
}

alpha_input() { on alpha xdotool "$@" || fail "xdotool $* on alpha failed"; }

# cross: moves alpha's pointer over its right edge onto bravo.
cross() {
  mark "$work/events-alpha.log"
  alpha_input mousemove 1910 500
  await_pointer alpha 3 "at the right edge" 'px == 1910 && py == 500'
  # An absolute XTest move gives no raw event: the capture learns of it when
  # it has been idle for 100 ms, and counts the next move from there.
  sleep 0.3
  alpha_input mousemove_relative 30 0
  await 5 "$work/events-alpha.log" '"inputTransferChanged","transferred":true' \
    "alpha's inputTransferChanged true"
  await_pointer bravo 3 "just inside its left edge" 'px <= 25 && py >= 495 && py <= 505'
}

# copy_on <machine> <text>: another program on that machine copies <text>.
# xclip stays behind to serve it until something else takes the clipboard.
copy_on() {
  local -a entry
  enter_machine "$1"
  printf '%s' "$2" | "${entry[@]}" setpriv --pdeathsig KILL xclip -selection clipboard -quiet \
    >/dev/null 2>&1 &
  pids+=($!)
  await_clipboard "$1" 5 "$2"
}

# await_clipboard <machine> <seconds> <text>: waits until pasting on that
# machine gives <text>.
await_clipboard() {
  local machine=$1 limit=$2 text=$3 pasted
  local deadline=$(($(now_us) + limit * 1000000))
  while :; do
    pasted=$(on "$machine" timeout 5 xclip -selection clipboard -o 2>/dev/null)
    if [ "$pasted" = "$text" ]; then
      say "  $machine pastes \"$text\""
      return 0
    fi
    if (($(now_us) > deadline)); then
      fail "$machine pastes \"$pasted\", not \"$text\" within $limit s"
    fi
    sleep 0.05
  done
}

# --- the steps ---------------------------------------------------------------------

start_daemon alpha --server
start_daemon bravo
watch_events alpha
watch_events bravo
start_xev alpha
start_xev bravo
sleep 0.5

step "pairing"
mark "$work/events-alpha.log"
request_ok bravo connect '"address":"10.213.0.1"'
await 15 "$work/events-alpha.log" '"connectionRequest"' "alpha's connectionRequest"
request_id=$(echo "$seen" | grep -o '"id":"peer-[0-9a-f]*"' | head -1 | cut -d'"' -f4)
alpha_code=$(echo "$seen" | grep -o '"code":"[0-9 ]*"' | cut -d'"' -f4)
bravo_code=$(request bravo getStatus | grep -o '"pairingCode":"[0-9 ]*"' | cut -d'"' -f4)
[ -n "$alpha_code" ] && [ "$alpha_code" = "$bravo_code" ] ||
  fail "alpha shows code '$alpha_code', bravo '$bravo_code'"
say "  both show the code $alpha_code"
mark "$work/events-alpha.log"
mark "$work/daemon-alpha.out"
request_ok alpha acceptConnection "\"request_id\":\"$request_id\""
await 10 "$work/events-alpha.log" "\"peerConnected\",\"id\":\"$request_id\",\"name\":\"bravo\"" \
  "bravo listed on alpha"
# The machine is listed as soon as it is accepted; its session takes it into
# the input table a moment later, on its next look at the decision. Input
# crosses only after that.
await 10 "$work/daemon-alpha.out" "Client bravo registered as machine [0-9]+ for input forwarding" \
  "bravo taken in for input on alpha"
for _ in $(seq 100); do
  request bravo getStatus | grep -q '"connectedServer":{"id"' && break
  sleep 0.05
done
request bravo getStatus | grep -q '"connectedServer":{"id"' || fail "bravo has no connectedServer"
say "  bravo's connectedServer is set"

step "layout"
bravo_monitor=$(request alpha getTopology | grep -o "\"$request_id-mon-[0-9]*\"" | head -1 |
  tr -d '"')
[ -n "$bravo_monitor" ] || fail "no display of bravo in alpha's layout"
bravo_x=$(request alpha getTopology | grep -o "\"id\":\"$bravo_monitor\"[^}]*" |
  grep -o '"x":-\?[0-9]*' | cut -d: -f2)
mark "$work/events-alpha.log"
request_ok alpha moveMachine "\"machine_id\":\"$request_id\",\"dx\":$((1920 - bravo_x)),\"dy\":0"
request_ok alpha addConnection "\"from_monitor\":\"local-mon-0\",\"from_edge\":\"right\",\
\"to_monitor\":\"$bravo_monitor\",\"to_edge\":\"left\""
await 5 "$work/events-alpha.log" \
  "\"topologyUpdated\".*\"fromMonitor\":\"local-mon-0\",\"fromEdge\":\"right\",\"toMonitor\":\"$bravo_monitor\"" \
  "alpha's topologyUpdated with the link"
echo "$seen" | grep -q "\"id\":\"$bravo_monitor\",[^}]*\"x\":1920,\"y\":0" ||
  fail "bravo's display is not right of alpha's: $seen"

step "crossing"
mark "$work/events-bravo.log"
cross
await 5 "$work/events-bravo.log" '"inputTransferChanged","transferred":true' \
  "bravo's inputTransferChanged true"
first_x=$px
await_pointer alpha 3 "parked at the centre" 'px == 960 && py == 540'
alpha_input mousemove_relative 100 50
await_pointer bravo 3 "moved by (100, 50)" "px == first_x + 100 && py >= 545 && py <= 555"
await_pointer alpha 1 "still parked" 'px == 960 && py == 540'

step "typing"
mark "$work/xev-alpha.log"
mark "$work/xev-bravo.log"
alpha_input type kvm
for k in k v m; do await 5 "$work/xev-bravo.log" "^KeyPress $k\$" "$k on bravo"; done
await 5 "$work/xev-bravo.log" '^KeyRelease m$' "the release of m on bravo"
absent "$work/xev-alpha.log" '^Key' "key event on alpha"

step "back shortcut"
mark "$work/events-alpha.log"
mark "$work/events-bravo.log"
mark "$work/xev-alpha.log"
mark "$work/xev-bravo.log"
alpha_input key ctrl+alt+Escape
await 5 "$work/events-alpha.log" '"inputTransferChanged","transferred":false' \
  "alpha's inputTransferChanged false"
await 5 "$work/events-bravo.log" '"inputTransferChanged","transferred":false' \
  "bravo's inputTransferChanged false"
await 5 "$work/xev-bravo.log" '^KeyRelease Control_L$' "Ctrl released on bravo"
await 5 "$work/xev-bravo.log" '^KeyRelease Alt_L$' "Alt released on bravo"
mark "$work/xev-alpha.log"
mark "$work/xev-bravo.log"
alpha_input key x
await 5 "$work/xev-alpha.log" '^KeyPress x$' "x on alpha"
await 5 "$work/xev-alpha.log" '^KeyRelease x$' "the release of x on alpha"
absent "$work/xev-bravo.log" ' x$' "x on bravo"

step "return over the edge"
cross
mark "$work/events-alpha.log"
alpha_input mousemove_relative -- -300 0
await 5 "$work/events-alpha.log" '"inputTransferChanged","transferred":false' \
  "alpha's inputTransferChanged false"
await_pointer alpha 3 "back at alpha's right edge" 'px >= 1600 && px <= 1919 && py == 500'

step "clipboard both ways"
copy_on alpha "copied on alpha"
cross
await_clipboard bravo 5 "copied on alpha"
copy_on bravo "copied on bravo"
mark "$work/events-alpha.log"
alpha_input mousemove_relative -- -300 0
await 5 "$work/events-alpha.log" '"inputTransferChanged","transferred":false' \
  "alpha's inputTransferChanged false"
await_clipboard alpha 5 "copied on bravo"

step "frozen client"
cross
mark "$work/events-alpha.log"
mark "$work/events-bravo.log"
kill -STOP "$daemon_bravo"
await 4 "$work/events-alpha.log" '"notice","title":"bravo stopped answering"' "alpha's notice"
await 1 "$work/events-alpha.log" '"inputTransferChanged","transferred":false' \
  "alpha's inputTransferChanged false"
request alpha getLogs | grep -q '"message":"Input is back from bravo: the client stopped answering"' ||
  fail "no ring entry for bravo's freeze: $(request alpha getLogs | cut -c1-600)"
say "  alpha's ring holds \"Input is back from bravo: the client stopped answering\""
mark "$work/events-alpha.log"
kill -CONT "$daemon_bravo"
await 20 "$work/events-alpha.log" "\"peerConnected\",\"id\":\"$request_id\"" "bravo back on alpha"
absent "$work/events-alpha.log" '"connectionRequest"' "connection request"

step "server killed while a key is down"
cross
mark "$work/xev-bravo.log"
alpha_input keydown shift
await 5 "$work/xev-bravo.log" '^KeyPress Shift_L$' "Shift down on bravo"
mark "$work/xev-bravo.log"
kill -KILL "$daemon_alpha"
wait "$daemon_alpha" 2>/dev/null
await 5 "$work/xev-bravo.log" '^KeyRelease Shift_L$' "Shift released on bravo"
alpha_input keyup shift

step "server started again"
mark "$work/events-bravo.log"
start_daemon alpha --server
watch_events alpha
mark "$work/events-alpha.log"
await 20 "$work/events-bravo.log" '"peerConnected","id":"[^"]*","name":"alpha"' \
  "bravo connected to alpha again"
sleep 0.3
request alpha getStatus | grep -q "\"connectedPeers\":\[{\"id\":\"$request_id\"" ||
  fail "alpha does not list bravo: $(request alpha getStatus | cut -c1-400)"
absent "$work/events-alpha.log" '"connectionRequest"' "connection request"
grep -q "\"toMonitor\": \"$bravo_monitor\"" "$work/alpha-home/.config/velkaro/topology.json" ||
  fail "alpha's saved layout lost the link: $(cat "$work/alpha-home/.config/velkaro/topology.json")"
cross
mark "$work/xev-bravo.log"
alpha_input type k
await 5 "$work/xev-bravo.log" '^KeyPress k$' "k on bravo"

step "network cut while bravo has the input"
mark "$work/xev-bravo.log"
alpha_input keydown shift
await 5 "$work/xev-bravo.log" '^KeyPress Shift_L$' "Shift down on bravo"
mark "$work/events-alpha.log"
mark "$work/events-bravo.log"
mark "$work/xev-bravo.log"
mark "$work/daemon-bravo.out"
ip link set velkaro-a down || fail "cannot set the veth down"
cut_at=$(now_us)
await 4 "$work/events-alpha.log" '"inputTransferChanged","transferred":false' \
  "alpha's inputTransferChanged false"
await 1 "$work/events-alpha.log" '"notice","title":"bravo stopped answering"' "alpha's notice"
await 5 "$work/xev-bravo.log" '^KeyRelease Shift_L$' "Shift released on bravo"
await 1 "$work/daemon-bravo.out" 'answered nothing|Connection lost|disconnected' \
  "the end of bravo's session"
say "  both sides recovered $(seconds $(($(now_us) - cut_at))) s after the cut"
alpha_input keyup shift
mark "$work/events-bravo.log"
ip link set velkaro-a up || fail "cannot set the veth up"
await 40 "$work/events-bravo.log" '"peerConnected","id":"[^"]*","name":"alpha"' \
  "bravo connected to alpha again"
cross

step_name="done"
say "PASS: every step of the two machines"
