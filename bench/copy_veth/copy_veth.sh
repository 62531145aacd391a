#!/usr/bin/env bash
# Two machines joined by a veth pair, each in a network namespace of its
# own, as tests/e2e/machines.sh makes them for the end-to-end tests: a server
# "alpha" and a client "bravo" with their own Xvfb displays and home folders
# on tmpfs. Alpha copies a folder of 200 MiB (one file of 100 MiB and 100 of
# 1 MiB) to its clipboard, the pointer crosses to bravo, and bravo receives
# the copy into its cache folder; the time of a round is the span of bravo's
# log ring entries "Receiving ..." and "Pasteable here: ...". Between the
# copies, a plain TLS 1.3 stream of the same number of bytes goes from alpha
# to bravo over the same veth (copy_veth serve/fetch, with the daemon's TLS
# set-up).
#
#   copy_veth.sh <velkaro-daemon> <velkaro-ctl> <copy_veth>
#
# Prints the rounds and "copy/stream best {ratio} median {ratio}". Ends with
# 0 after the figures, 1 when a step failed, and 0 with a line saying why
# when namespaces or a veth pair cannot be made here, so that scripts/bench
# goes on with the other benchmarks.
set -uo pipefail

readonly kRounds=3
readonly kPort=24990
daemon_program=$(realpath "${1:?usage: copy_veth.sh <velkaro-daemon> <velkaro-ctl> <copy_veth>}")
ctl_program=$(realpath "${2:?usage: copy_veth.sh <velkaro-daemon> <velkaro-ctl> <copy_veth>}")
probe_program=$(realpath "${3:?usage: copy_veth.sh <velkaro-daemon> <velkaro-ctl> <copy_veth>}")

# Everything from here runs inside alpha's network namespace.
skip_code=0
work_template=/dev/shm/velkaro-copy-veth.XXXXXX
. "$(dirname "$(realpath "$0")")/../../tests/e2e/machines.sh"
need_tools ip nsenter setpriv Xvfb xdotool xclip
# The figures only: the waits' progress lines are left out. A failure still
# prints what was awaited and the logs.
say() { :; }

make_machines 10.213.0.1 10.213.0.2
start_xvfb alpha
start_xvfb bravo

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
step_name="pairing"
mark "$work/events-alpha.log"
request_ok bravo connect '"address":"10.213.0.1"'
await 15 "$work/events-alpha.log" '"connectionRequest"' "connection request on alpha"
request_id=$(echo "$seen" | grep -o '"id":"peer-[0-9a-f]*"' | head -1 | cut -d'"' -f4)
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
  cross_to_bravo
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
  line=$(in_bravo "$probe_program" fetch 10.213.0.1 $kPort $total_bytes) ||
    fail "the stream failed: $line"
  wait "$serve_pid"
  stream_times+=("$(echo "$line" | cut -d' ' -f2)")
  echo "$line"
}

copy_times=()
stream_times=()
touch "$work/stream-serve.out"
for round in $(seq $kRounds); do
  step_name="stream $round"
  stream_round
  step_name="copy $round"
  copy_round "$round"
done

# Best and median of each, and their ratios.
best() { printf '%s\n' "$@" | sort -n | head -1; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "copy/stream best $(ratio "$(best "${copy_times[@]}")" "$(best "${stream_times[@]}")")" \
  "median $(ratio "$(median "${copy_times[@]}")" "$(median "${stream_times[@]}")")"
