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

daemon_program=$(realpath "${1:?usage: two_machines.sh <velkaro-daemon> <velkaro-ctl>}")
ctl_program=$(realpath "${2:?usage: two_machines.sh <velkaro-daemon> <velkaro-ctl>}")
. "$(dirname "$0")/machines.sh"
need_tools ip nsenter setpriv Xvfb xdotool xev xclip

make_machines 10.213.0.1 10.213.0.2
start_xvfb alpha
start_xvfb bravo
say "alpha on display $display_alpha, bravo on $display_bravo"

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
cross_to_bravo
await 5 "$work/events-bravo.log" '"inputTransferChanged","transferred":true' \
  "bravo's inputTransferChanged true"
first_x=$px
await_pointer alpha 3 "parked at the centre" 'px == 960 && py == 540'
alpha_input mousemove_relative 100 50
await_pointer bravo 3 "moved by (100, 50)" "px == first_x + 100 && py >= 545 && py <= 555"
await_pointer alpha 1 "still parked" 'px == 960 && py == 540'

step "typing"
typing_reaches_bravo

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
cross_to_bravo
mark "$work/events-alpha.log"
alpha_input mousemove_relative -- -300 0
await 5 "$work/events-alpha.log" '"inputTransferChanged","transferred":false' \
  "alpha's inputTransferChanged false"
await_pointer alpha 3 "back at alpha's right edge" 'px >= 1600 && px <= 1919 && py == 500'

step "clipboard both ways"
copy_on alpha "copied on alpha"
cross_to_bravo
await_clipboard bravo 5 "copied on alpha"
copy_on bravo "copied on bravo"
mark "$work/events-alpha.log"
alpha_input mousemove_relative -- -300 0
await 5 "$work/events-alpha.log" '"inputTransferChanged","transferred":false' \
  "alpha's inputTransferChanged false"
await_clipboard alpha 5 "copied on bravo"

step "frozen client"
cross_to_bravo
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
cross_to_bravo
mark "$work/xev-bravo.log"
alpha_input keydown shift
await 5 "$work/xev-bravo.log" '^KeyPress Shift_L$' "Shift down on bravo"
mark "$work/xev-bravo.log"
mark "$work/events-bravo.log"
kill -KILL "$daemon_alpha"
wait "$daemon_alpha" 2>/dev/null
await 5 "$work/xev-bravo.log" '^KeyRelease Shift_L$' "Shift released on bravo"
# The client's own control clients learn that the input left it.
await 5 "$work/events-bravo.log" '"inputTransferChanged","transferred":false' \
  "bravo's inputTransferChanged false"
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
cross_to_bravo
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
cross_to_bravo

step_name="done"
say "PASS: every step of the two machines"
