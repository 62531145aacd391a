#!/usr/bin/env bash
# Two machines joined by a veth pair, each in a network namespace of its
# own, as tests/e2e/two_machines.sh makes them: a server "alpha" and a client
# "bravo" with their own Xvfb displays and home folders on tmpfs. Alpha
# copies a folder of 200 MiB (one file of 100 MiB and 100 of 1 MiB) to its
# clipboard, the pointer crosses to bravo, and bravo receives the copy into
# its cache folder; the time of a round is the span of bravo's log ring
# entries "Receiving ..." and "Pasteable here: ...". Between the copies, a
# plain TLS 1.3 stream of the same number of bytes goes from alpha to bravo
# over the same veth (copy_veth serve/fetch, with the daemon's TLS set-up).
#
#   copy_veth.sh <velkaro-daemon> <velkaro-ctl> <copy_veth>
#
# Prints the rounds and "copy/stream best {ratio} median {ratio}". Ends with
# 0 after the figures, 1 when a step failed, and 0 with a line saying why
# when namespaces or a veth pair cannot be made here, so that scripts/bench
# goes on with the other benchmarks.
set -uo pipefail

readonly kSkip=0
readonly kRounds=3
readonly kPort=24990
daemon_program=$(realpath "${1:?usage: copy_veth.sh <velkaro-daemon> <velkaro-ctl> <copy_veth>}")
ctl_program=$(realpath "${2:?usage: copy_veth.sh <velkaro-daemon> <velkaro-ctl> <copy_veth>}")
probe_program=$(realpath "${3:?usage: copy_veth.sh <velkaro-daemon> <velkaro-ctl> <copy_veth>}")

# Everything runs inside a fresh network namespace: alpha's.
if [ "${VELKARO_COPY_VETH_INSIDE:-}" != 1 ]; then
  if ! unshare -n true 2>/dev/null; then
    echo "copy_veth: cannot make a network namespace here (run it as root)"
    exit $kSkip
  fi
  VELKARO_COPY_VETH_INSIDE=1 exec unshare -n -- "$BASH" "$0" "$daemon_program" "$ctl_program" \
    "$probe_program"
fi

for tool in ip nsenter setpriv Xvfb xdotool xclip; do
  command -v "$tool" >/dev/null || { echo "copy_veth: $tool is missing"; exit 1; }
done

work=$(mktemp -d /dev/shm/velkaro-copy-veth.XXXXXX)
pids=()

cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  if [ "${keep_work:-0}" = 1 ]; then echo "logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

now_us() { echo "${EPOCHREALTIME/./}"; }
fail() {
  echo "copy_veth: $*"
  local f
  for f in "$work"/*.out "$work"/*.log; do
    [ -s "$f" ] || continue
    echo "----- $(basename "$f") (last 15 lines)"
    tail -n 15 "$f" | cut -c1-300
  done
  keep_work=1
  exit 1
}

declare -A marks
mark() { marks[$1]=$(wc -l <"$1" 2>/dev/null || echo 0); }
since_mark() { tail -n +"$((${marks[$1]:-0} + 1))" "$1" 2>/dev/null; }
# await <seconds> <file> <extended regex> <what>
await() {
  local deadline=$(($(now_us) + $1 * 1000000))
  until since_mark "$2" | grep -E -q -- "$3"; do
    (($(now_us) > deadline)) && fail "no $4 within $1 s"
    sleep 0.05
  done
}

# --- the two machines ---------------------------------------------------------

ip link set lo up || fail "cannot bring up alpha's loopback"
unshare -n -- setpriv --pdeathsig KILL sleep infinity &
bravo_ns=$!
pids+=("$bravo_ns")
for _ in $(seq 100); do
  [ "$(readlink /proc/$bravo_ns/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
  sleep 0.02
done
nsenter -t "$bravo_ns" -n -- ip link set lo up || fail "cannot bring up bravo's loopback"
if ! ip link add velkaro-a type veth peer name velkaro-b; then
  echo "copy_veth: cannot make a veth pair here"
  exit $kSkip
fi
ip link set velkaro-b netns "$bravo_ns" || fail "cannot move the veth end to bravo"
ip addr add 10.213.0.1/24 dev velkaro-a && ip link set velkaro-a up || fail "alpha's address"
nsenter -t "$bravo_ns" -n -- sh -c 'ip addr add 10.213.0.2/24 dev velkaro-b &&
  ip link set velkaro-b up' || fail "bravo's address"

enter() {
  entry=()
  if [ "$1" = bravo ]; then entry=(nsenter -t "$bravo_ns" -n --); fi
}

start_xvfb() {
  local name=$1 n
  enter "$name"
  for ((n = 100 + ($$ % 300) * 3; n < 1100; n++)); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    "${entry[@]}" setpriv --pdeathsig KILL Xvfb ":$n" -noreset -nolisten tcp \
      -screen 0 1920x1080x24 >"$work/xvfb-$name.out" 2>&1 &
    local pid=$!
    pids+=("$pid")
    for _ in $(seq 200); do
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
mkdir -p "$work/alpha-home" "$work/bravo-home"

enter_machine() {
  enter "$1"
  local display_var="display_$1"
  entry+=(env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u VELKARO_LOG -u XAUTHORITY
    HOME="$work/$1-home" DISPLAY="${!display_var}" NO_COLOR=1)
}
on() {
  local -a entry
  enter_machine "$1"
  shift
  "${entry[@]}" "$@"
}
start_daemon() {
  local machine=$1
  shift
  enter_machine "$machine"
  touch "$work/daemon-$machine.out"
  mark "$work/daemon-$machine.out"
  "${entry[@]}" setpriv --pdeathsig KILL "$daemon_program" --name "$machine" "$@" \
    >>"$work/daemon-$machine.out" 2>&1 &
  pids+=($!)
  await 15 "$work/daemon-$machine.out" "IPC server listening" "$machine's control endpoint"
}
watch_events() {
  enter_machine "$1"
  "${entry[@]}" setpriv --pdeathsig KILL "$ctl_program" --events </dev/null \
    >>"$work/events-$1.log" 2>&1 &
  pids+=($!)
}
request() {
  local line
  line=$(printf '{"kind":"request","type":"%s"%s}' "$2" "${3:+,$3}")
  echo "$line" | on "$1" timeout 10 "$ctl_program" | grep -m1 '"kind":"response"'
}
request_ok() {
  request "$@" | grep -q '"type":"\(ok\|topology\)"' || fail "$1's $2 was refused"
}
pointer() {
  local X Y SCREEN WINDOW
  eval "$(on "$1" xdotool getmouselocation --shell)"
  px=$X
  py=$Y
}
await_pointer() {
  local deadline=$(($(now_us) + $2 * 1000000))
  until pointer "$1" && (($3)); do
    (($(now_us) > deadline)) && fail "$1's pointer at ($px, $py), not where expected ($3)"
    sleep 0.05
  done
}
alpha_input() { on alpha xdotool "$@" || fail "xdotool $* on alpha failed"; }
cross() {
  mark "$work/events-alpha.log"
  alpha_input mousemove 1910 500
  await_pointer alpha 3 'px == 1910 && py == 500'
  sleep 0.3
  alpha_input mousemove_relative 30 0
  await 5 "$work/events-alpha.log" '"inputTransferChanged","transferred":true' "crossing to bravo"
}
come_back() {
  mark "$work/events-alpha.log"
  alpha_input mousemove_relative -- -300 0
  await 5 "$work/events-alpha.log" '"inputTransferChanged","transferred":false' "coming back"
}

start_daemon alpha --server
start_daemon bravo
touch "$work/events-alpha.log" "$work/events-bravo.log"
watch_events alpha
watch_events bravo
sleep 0.5

# Pairing and the layout, as a new user does them.
mark "$work/events-alpha.log"
request_ok bravo connect '"address":"10.213.0.1"'
await 15 "$work/events-alpha.log" '"connectionRequest"' "connection request on alpha"
request_id=$(since_mark "$work/events-alpha.log" | grep -m1 '"connectionRequest"' |
  grep -o '"id":"peer-[0-9a-f]*"' | head -1 | cut -d'"' -f4)
mark "$work/daemon-alpha.out"
request_ok alpha acceptConnection "\"request_id\":\"$request_id\""
await 10 "$work/daemon-alpha.out" "Client bravo registered as machine [0-9]+ for input forwarding" \
  "bravo taken in for input"
bravo_monitor=$(request alpha getTopology | grep -o "\"$request_id-mon-[0-9]*\"" | head -1 |
  tr -d '"')
[ -n "$bravo_monitor" ] || fail "no display of bravo in alpha's layout"
bravo_x=$(request alpha getTopology | grep -o "\"id\":\"$bravo_monitor\"[^}]*" |
  grep -o '"x":-\?[0-9]*' | cut -d: -f2)
request_ok alpha moveMachine "\"machine_id\":\"$request_id\",\"dx\":$((1920 - bravo_x)),\"dy\":0"
request_ok alpha addConnection "\"from_monitor\":\"local-mon-0\",\"from_edge\":\"right\",\
\"to_monitor\":\"$bravo_monitor\",\"to_edge\":\"left\""
sleep 0.3

# The copy: one file of 100 MiB and 100 files of 1 MiB in a folder.
readonly kMiB=1048576
source_root="$work/source"
folder="$source_root/copy-0"
mkdir -p "$folder/small"
head -c $((100 * kMiB)) /dev/urandom >"$folder/large.bin"
for i in $(seq -w 1 100); do head -c $kMiB /dev/urandom >"$folder/small/f$i.bin"; done
total=$(du -sb --apparent-size "$folder" | cut -f1)
total_bytes=$((200 * kMiB))

# The span of the last "Receiving" and "Pasteable here" entries of bravo's
# log ring, in seconds.
ring_span() {
  local logs start end
  logs=$(request bravo getLogs)
  start=$(echo "$logs" | grep -o '{[^{}]*"message":"Receiving [^{}]*}' | tail -1 |
    grep -o '"timestampMs":[0-9]*' | cut -d: -f2)
  end=$(echo "$logs" | grep -o '{[^{}]*"message":"Pasteable here: [^{}]*}' | tail -1 |
    grep -o '"timestampMs":[0-9]*' | cut -d: -f2)
  [ -n "$start" ] && [ -n "$end" ] || fail "no receive entries in bravo's log ring"
  printf '%d.%03d' $(((end - start) / 1000)) $(((end - start) % 1000))
}

copy_round() {
  local round=$1 next="$source_root/copy-$1"
  # A folder of another name each round, so that each is a new copy.
  mv "$folder" "$next" && folder=$next
  local -a entry
  enter_machine alpha
  printf 'file://%s\r\n' "$folder" | "${entry[@]}" setpriv --pdeathsig KILL xclip \
    -selection clipboard -t text/uri-list -quiet >/dev/null 2>&1 &
  local xclip_pid=$!
  pids+=("$xclip_pid")
  sleep 0.5
  mark "$work/events-bravo.log"
  cross
  await 60 "$work/events-bravo.log" '"notice","title":"Copy (ready to paste|didn.t arrive)"' \
    "end of bravo's receive"
  since_mark "$work/events-bravo.log" | grep -q '"title":"Copy ready to paste"' ||
    fail "bravo did not receive the copy: $(since_mark "$work/events-bravo.log" | grep notice)"
  local received
  received=$(find "$work/bravo-home/.cache" -name "copy-$round" -type d | head -1)
  [ -n "$received" ] && [ "$(du -sb --apparent-size "$received" | cut -f1)" = "$total" ] ||
    fail "bravo's cache does not hold the whole copy"
  cmp -s "$received/large.bin" "$folder/large.bin" || fail "the large file arrived changed"
  copy_times+=("$(ring_span)")
  echo "copy $(printf '%s' "${copy_times[-1]}") s"
  come_back
  kill "$xclip_pid" 2>/dev/null
}

stream_round() {
  mark "$work/stream-serve.out"
  "$probe_program" serve 10.213.0.1 $kPort $total_bytes >>"$work/stream-serve.out" 2>&1 &
  local serve_pid=$!
  pids+=("$serve_pid")
  await 30 "$work/stream-serve.out" LISTENING "the stream's listener"
  local line
  line=$(nsenter -t "$bravo_ns" -n -- "$probe_program" fetch 10.213.0.1 $kPort $total_bytes) ||
    fail "the stream failed: $line"
  wait "$serve_pid"
  stream_times+=("$(echo "$line" | cut -d' ' -f2)")
  echo "$line"
}

copy_times=()
stream_times=()
touch "$work/stream-serve.out"
for round in $(seq $kRounds); do
  stream_round
  copy_round "$round"
done

# Best and median of each, and their ratios.
best() { printf '%s\n' "$@" | sort -n | head -1; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "copy/stream best $(ratio "$(best "${copy_times[@]}")" "$(best "${stream_times[@]}")")" \
  "median $(ratio "$(median "${copy_times[@]}")" "$(median "${stream_times[@]}")")"
