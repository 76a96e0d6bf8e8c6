#!/usr/bin/env bash
# run_with_data.sh SANDBOX DEVICE DATADIR -- command...: runs the command on a fresh device
# whose /data is DATADIR, emptied first, so what the test leaves there can be looked at.
set -euo pipefail
sandbox=$1 device=$2 data=$3
shift 3
[ "${1:-}" = "--" ] && shift
rm -rf "$data"
mkdir -p "$data"
exec "$sandbox" --device "$device" --data "$data" -- "$@"
