#!/usr/bin/env bash
# A run writes /data/vendor and /mnt on the device; none of it reaches the host.
set -euo pipefail
run=$1 device=$2
marker="kv-host-untouched-$$"
"$run" --device "$device" -- /bin/sh -c "echo x > /data/vendor/$marker && echo x > /mnt/$marker && test -f /data/vendor/$marker"
for p in /data/vendor/$marker /mnt/$marker /vendor/$marker "$device/data/vendor/$marker"; do
  if [ -e "$p" ]; then echo "FAIL: $p exists on the host"; exit 1; fi
done
echo "host untouched"
