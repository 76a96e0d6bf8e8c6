#!/usr/bin/env bash
# The booted device ends in the debug console on a terminal (a tmux pane): a module, a
# command answered by the middleware, then the device stopped from outside with the
# terminal given back in line mode.
#   boot_console.sh SIMDIR DEVICEDIR
set -uo pipefail
sim=$1; device=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kvbootconsole.XXXXXX")
sock="kvbootconsole$$"
label="bootconsole$$"  # apart from any other booted device on this host
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() { tm kill-server 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- pane:"; tm capture-pane -p -J -t b 2>/dev/null; exit 1; }
wait_pane() { # text [count]
  for _ in $(seq 1 600); do
    [ "$(tm capture-pane -p -J -t b | grep -cF -- "$1")" -ge "${2:-1}" ] && return 0
    sleep 0.1
  done
  fail "\"$1\" not shown"
}

TERM=xterm tm new-session -d -s b -x 200 -y 50 \
  "'$sim/boot' --device '$device' --log '$tmp/log' --label $label; stty -a > '$tmp/stty'; sleep 600"
wait_pane 'TV $'
tm send-keys -t b -l audio; tm send-keys -t b Enter
wait_pane 'audio@TV $'
tm send-keys -t b -l 'getvol 1'; tm send-keys -t b Enter
wait_pane 'volume:30'
run=$(TMPDIR="${TMPDIR:-/tmp}" "$sim/attach" --list | awk -v l="$label" '$2 == l { print $1; exit }')
[ -n "$run" ] || fail "the booted device is not listed"
rpid=$(sed -n 's/.*"child-pid": *\([0-9]*\).*/\1/p' "$run/sandbox")
kill -TERM "$(ps -o ppid= -p "$rpid" | tr -d ' ')"  # the sandbox's bwrap
for _ in $(seq 1 300); do [ -s "$tmp/stty" ] && break; sleep 0.1; done
[ -s "$tmp/stty" ] || fail "sim/boot did not end"
sleep 0.2
words=" $(tr '\n' ' ' < "$tmp/stty") "
case "$words" in *" icanon "*) ;; *) fail "terminal left without icanon: $words" ;; esac
case "$words" in *" echo "*) ;; *) fail "terminal left without echo: $words" ;; esac
echo "ok"
