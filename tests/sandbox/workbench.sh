#!/usr/bin/env bash
# The simulated device as a person uses it: options and help of the sim/ scripts, a
# command named from the caller's directory, a sandbox killed outright, a booted device
# that stays up with more shells attached, its log kept after the run.
#   workbench.sh SIM_DIR DEVICE_DIR
set -uo pipefail
sim=$1
device=$2
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
# expect STATUS TEXT -- command...: the exit status and a text in its output.
expect() {
  local want=$1 text=$2 out st
  shift 3
  out=$(timeout 60 "$@" 2>&1 </dev/null); st=$?
  [ "$st" -eq "$want" ] || fail "$*: status $st, want $want: $out"
  case "$out" in *"$text"*) ;; *) fail "$*: no \"$text\" in: $out" ;; esac
}
export TMPDIR
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/kvwb.XXXXXX")
trap 'rm -rf "$TMPDIR"' EXIT

for s in run boot attach logcat; do
  expect 0 "sim/$s" -- "$sim/$s" --help
  expect 2 "unknown option --foo" -- "$sim/$s" --foo
  expect 2 "usage: sim/$s " -- "$sim/$s" --foo
done
# The device image holds no test fixture: the tests that need one place it.
fixtures=$(find "$device" -name 'kvtest*' -o -name 'libkv_dtvplg_nodestroy*' -o -name 'libkv_dtvplg_nullinstance*')
[ -z "$fixtures" ] || fail "test fixtures in the device image: $fixtures"

# The scripts' own options; none of these builds anything.
top=$(cd "$sim/.." && pwd)
expect 0 "scripts/setup -h, --help" -- "$top/scripts/setup" --help
expect 2 "unknown argument --foo" -- "$top/scripts/setup" --foo
expect 0 "scripts/test -R regex" -- "$top/scripts/test" --help
expect 2 "unknown argument --foo" -- "$top/scripts/test" --foo
expect 2 "-R needs a regular expression" -- "$top/scripts/test" -R
expect 2 "--data needs an argument" -- "$sim/run" --device "$device" --data
expect 2 "no command" -- "$sim/run" --device "$device"
expect 2 "no device tree at" -- "$sim/boot" --device "$TMPDIR/nothing" --exit
expect 2 "is not a device tree" -- "$sim/run" --device "$TMPDIR" -- true
expect 2 "--place wants SRC:/DEVICE/PATH" -- "$sim/run" --device "$device" --place x -- true

# A relative command is found from the caller's directory, where it also starts; the
# device's tools are on PATH.
build=$(cd "$device/.." && pwd)
expect 0 "usage: kvlogcat" -- bash -c "cd '$build' && '$sim/run' --device '$device' -- device/system/bin/kvlogcat --help"
expect 0 "$build with /system/bin:/vendor/bin:" -- \
  bash -c "cd '$build' && '$sim/run' --device '$device' -- sh -c 'echo \$(pwd) with \$PATH'"

# A sandbox killed outright leaves no run directory behind.
"$sim/run" --device "$device" -- sleep 30 >/dev/null 2>&1 &
pid=$!
# Killed once the sandbox runs (it then ends with its parent).
for _ in $(seq 1 300); do grep -qs child-pid "$TMPDIR"/kvdev.*/sandbox && break; sleep 0.1; done
ls -d "$TMPDIR"/kvdev.* >/dev/null 2>&1 || fail "no run directory while running"
kill -KILL $pid; wait $pid 2>/dev/null
for _ in $(seq 1 100); do ls -d "$TMPDIR"/kvdev.* >/dev/null 2>&1 || break; sleep 0.1; done
ls -d "$TMPDIR"/kvdev.* >/dev/null 2>&1 && fail "a killed sandbox left $(ls -d "$TMPDIR"/kvdev.*)"

# A booted device stays up; a second shell attached to it sees its services and properties.
logs="$TMPDIR/log"
"$sim/boot" --device "$device" --log "$logs" >"$TMPDIR/boot.out" 2>&1 &
boot=$!
for _ in $(seq 1 600); do grep -q "device is up" "$TMPDIR/boot.out" && break; sleep 0.1; done
grep -q "device is up" "$TMPDIR/boot.out" || fail "boot did not come up: $(cat "$TMPDIR/boot.out")"
expect 0 " boot " -- "$sim/attach" --list
expect 0 "init" -- "$sim/attach" -- kvprop get sys.boot.stage
expect 0 "IHwtvmw" -- "$sim/attach" -- kvhals
# Debug lines of one service, once its tag's level asks for them.
timeout 60 "$sim/attach" -- kvdtvdemo >/dev/null 2>&1
expect 0 "" -- "$sim/attach" -- kvprop set log.tag.Hwdtv D
timeout 60 "$sim/attach" -- kvdtvdemo >/dev/null 2>&1
debug=$(timeout 60 "$sim/attach" -- kvlogcat -d -s Hwdtv:D | grep -c " D Hwdtv")
[ "$debug" -ge 1 ] || fail "no debug line of Hwdtv after log.tag.Hwdtv=D"
[ "$debug" -eq "$(timeout 60 "$sim/attach" -- kvlogcat -d -s Hwdtv | grep -c " D Hwdtv")" ] || fail "filters disagree"
run=$("$sim/attach" --list | awk '$2 == "boot" { print $1; exit }')
rpid=$(sed -n 's/.*"child-pid": *\([0-9]*\).*/\1/p' "$run/sandbox" 2>/dev/null)
[ -n "$rpid" ] && kill -TERM "$(ps -o ppid= -p "$rpid" | tr -d ' ')" 2>/dev/null  # the sandbox's bwrap
for _ in $(seq 1 300); do kill -0 $boot 2>/dev/null || break; sleep 0.1; done
if kill -0 $boot 2>/dev/null; then
  fail "the booted device did not stop (run ${run:-none})"
  kill -KILL $(ps -o pid= --ppid $boot) 2>/dev/null
fi
wait $boot 2>/dev/null
grep -q "device stopped" "$TMPDIR/boot.out" || fail "no end of the device: $(cat "$TMPDIR/boot.out")"
grep -q "device is up" "$logs/boot.txt" || fail "the boot's output was not kept"
[ -s "$logs/device.log" ] || fail "the device log was not kept"
expect 0 "E HwgraphicsService: Hwgraphics: cannnot acccess graphics mapper HAL!" -- \
  "$sim/logcat" --device "$device" --log "$logs" -d -s HwgraphicsService
expect 0 "I kvhalhost: serving vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw/default" -- \
  "$sim/logcat" --device "$device" --log "$logs" -d kvhalhost:I '*:S'

# sim/boot --shell: the boot, then a shell on that device (on a terminal of its own).
if command -v script >/dev/null; then
  cmds='echo "stage=$(kvprop get sys.boot.stage)"
echo "hals=$(kvhals -i -n | grep -c IHwtvmw/default)"
echo "served=$(kvlogcat -d -v raw -s kvhalhost | grep -c serving)"
exit
'
  out=$(printf '%s' "$cmds" |
        timeout 120 script -qec "'$sim/boot' --device '$device' --log '$TMPDIR/shell-log' --shell" /dev/null 2>&1 |
        tr -d '\r')
  for want in "device is up" "a shell on the device" "stage=init" "hals=1" "device stopped"; do
    case "$out" in *"$want"*) ;; *) fail "boot --shell: no \"$want\" in: $out" ;; esac
  done
  printf '%s\n' "$out" | grep -qE 'served=[1-9]' || fail "boot --shell: the log reader saw no HAL: $out"
fi

[ $fails -eq 0 ] || exit 1
echo "workbench: ok"
