# What the end-to-end tests of several machines share, sourced by them and by
# the copy_veth benchmark: the bookkeeping of steps and waits, two machines
# "alpha" and "bravo" in network namespaces of their own joined by a veth
# pair, each with its own Xvfb display and home folder, the keyboard, pointer
# and clipboard on them, and daemons on them driven through velkaro-ctl.
#
# Sourced without arguments, it sees the script's own: the script goes on
# inside a fresh network namespace, alpha's, so that nothing started there
# can reach the machine's real network; where none can be made it exits 77,
# the tests' skip code, or $skip_code when the script set it before (a
# benchmark sets 0, so that the benchmarks after it still run). The work
# folder is made from the mktemp template $work_template, by default one in
# /tmp. The script then calls
# `make_machines <alpha address> <bravo address>`. It may define
# `on_failure`, run by `fail` before the logs are printed, and `before_cleanup`,
# run when the script ends before its processes are stopped. Logs named *.log
# and *.out in $work are printed on failure, without the lines that match the
# extended regex $quiet_lines when it is set. The daemon helpers run the
# programs named by $daemon_program and $ctl_program.

readonly kSkip=${skip_code:-77}

if [ "${VELKARO_E2E_INSIDE:-}" != 1 ]; then
  if ! unshare -n -u true 2>/dev/null; then
    echo "SKIP: cannot make a network namespace here"
    exit $kSkip
  fi
  VELKARO_E2E_INSIDE=1 exec unshare -n -u -- "$BASH" "$0" "$@"
fi

# need_tools <program...>: fails at once when one is not installed.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps)"; exit 1; }
  done
}

work=$(mktemp -d "${work_template:-/tmp/velkaro-e2e.XXXXXX}")
pids=()
step_name="setting up"

# --- bookkeeping --------------------------------------------------------------

cleanup() {
  local pid
  if declare -F before_cleanup >/dev/null; then before_cleanup; fi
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
  if declare -F on_failure >/dev/null; then on_failure; fi
  local f
  for f in "$work"/*.log "$work"/*.out; do
    [ -s "$f" ] || continue
    echo "----- $(basename "$f") (last 25 lines)"
    grep -Ev -- "${quiet_lines:-^\$}" "$f" | tail -n 25 | cut -c1-400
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

# make_machines <alpha address> <bravo address>: bravo's namespaces, held by
# a process that dies with this script, and the veth pair between the two
# (addresses in a /24); each machine's host name is its own name. Exits as
# above where no veth pair can be made.
in_bravo() { nsenter -t "$bravo_ns" -n -u -- "$@"; }
make_machines() {
  local alpha_address=$1 bravo_address=$2
  ip link set lo up || fail "cannot bring up alpha's loopback"
  unshare -n -u -- setpriv --pdeathsig KILL sleep infinity &
  bravo_ns=$!
  pids+=("$bravo_ns")
  for _ in $(seq 100); do
    [ "$(readlink /proc/$bravo_ns/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.02
  done
  in_bravo ip link set lo up || fail "cannot bring up bravo's loopback"
  hostname alpha && in_bravo hostname bravo || fail "cannot name the machines"
  if ! ip link add velkaro-a type veth peer name velkaro-b; then
    echo "SKIP: cannot make a veth pair here"
    exit $kSkip
  fi
  ip link set velkaro-b netns "$bravo_ns" || fail "cannot move the veth end to bravo"
  ip addr add "$alpha_address/24" dev velkaro-a && ip link set velkaro-a up || fail "alpha's address"
  in_bravo sh -c "ip addr add $bravo_address/24 dev velkaro-b && ip link set velkaro-b up" ||
    fail "bravo's address"
  mkdir -p "$work/alpha-home" "$work/bravo-home"
}

# enter <machine>: sets the array `entry` to the command prefix that runs a
# program in that machine's network namespace. Programs started in the
# background go through it without a shell function, so that $! is theirs.
enter() {
  entry=()
  if [ "$1" = bravo ]; then entry=(nsenter -t "$bravo_ns" -n -u --); fi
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

# enter_machine <machine>: as `enter`, with the machine's display and home
# (its configuration and cache folders in that home).
enter_machine() {
  enter "$1"
  local display_var="display_$1"
  entry+=(env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u VELKARO_LOG -u XAUTHORITY
    HOME="$work/$1-home" DISPLAY="${!display_var}" NO_COLOR=1)
}

# on <machine> <command...>: runs a command on that machine in the foreground.
on() {
  local -a entry
  enter_machine "$1"
  shift
  "${entry[@]}" "$@"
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

# typing_reaches_bravo: "kvm" typed on alpha, while bravo has the input,
# arrives in bravo's xev window and not in alpha's.
typing_reaches_bravo() {
  local k
  mark "$work/xev-alpha.log"
  mark "$work/xev-bravo.log"
  alpha_input type kvm
  for k in k v m; do await 5 "$work/xev-bravo.log" "^KeyPress $k\$" "$k on bravo"; done
  await 5 "$work/xev-bravo.log" '^KeyRelease m$' "the release of m on bravo"
  absent "$work/xev-alpha.log" '^Key' "key event on alpha"
}

# await_clipboard <machine> <seconds> <text> [<type>]: waits until pasting
# on that machine gives <text> (of the type, text by default).
await_clipboard() {
  local machine=$1 limit=$2 text=$3 type=${4:-UTF8_STRING} pasted
  local deadline=$(($(now_us) + limit * 1000000))
  while :; do
    pasted=$(on "$machine" timeout 5 xclip -selection clipboard -o -t "$type" 2>/dev/null | tr -d '\r')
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

# --- the daemons ------------------------------------------------------------------

# start_daemon <machine> <args...>: sets daemon_<machine> to its process id.
start_daemon() {
  local machine=$1
  shift
  enter_machine "$machine"
  touch "$work/daemon-$machine.out"
  mark "$work/daemon-$machine.out"
  "${entry[@]}" setpriv --pdeathsig KILL "$daemon_program" --name "$machine" "$@" \
    >>"$work/daemon-$machine.out" 2>&1 &
  pids+=($!)
  printf -v "daemon_$machine" '%s' "$!"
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

# cross_to_bravo: moves alpha's pointer over its right edge onto bravo, with
# alpha's daemon telling of it (its events are watched).
cross_to_bravo() {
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
