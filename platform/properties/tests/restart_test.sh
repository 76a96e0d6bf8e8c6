#!/usr/bin/env bash
# A device restart keeps persist.* and loses the rest: two runs over one /data.
#   restart_test.sh SIM_RUN DEVICE_DIR
set -euo pipefail
run=$1
device=$2
data=$(mktemp -d "${TMPDIR:-/tmp}/kvprop-restart.XXXXXX")
trap 'rm -rf "$data"' EXIT
kvprop=/system/bin/kvprop

# First boot: one process sets both, a second process of the same run reads them.
"$run" --device "$device" --data "$data" -- /bin/bash -c "
  set -e
  $kvprop set persist.a.b 1
  $kvprop set c.d 2
  [ \"\$($kvprop get persist.a.b)\" = 1 ] || { echo 'persist.a.b not shared' >&2; exit 1; }
  [ \"\$($kvprop get c.d)\" = 2 ] || { echo 'c.d not shared' >&2; exit 1; }
"
[ "$(cat "$data/property/persist.a.b")" = 1 ] || { echo "persist.a.b not kept under /data/property" >&2; exit 1; }

# Second boot over the same /data.
"$run" --device "$device" --data "$data" -- /bin/bash -c "
  set -e
  [ \"\$($kvprop get persist.a.b)\" = 1 ] || { echo 'persist.a.b lost across the restart' >&2; exit 1; }
  [ \"\$($kvprop get c.d unset)\" = unset ] || { echo 'c.d survived the restart' >&2; exit 1; }
  # Clearing a persist value removes it for the next boot too.
  $kvprop set persist.a.b ''
"
"$run" --device "$device" --data "$data" -- /bin/bash -c "
  [ \"\$($kvprop get persist.a.b gone)\" = gone ] || { echo 'cleared persist.a.b came back' >&2; exit 1; }
"
echo "restart: ok"
