#!/usr/bin/env bash
# The device's boot, inside the sandbox. Each stage runs only when the build has it.
set -uo pipefail
say() { printf '[boot] %s\n' "$*"; }

say "device $(hostname): kernel command line: $(cat /proc/cmdline)"
for d in /vendor/lib /vendor/lib/hw /vendor/bin /system/etc /atv /data/vendor /mnt; do
  n=$(find "$d" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  say "$d: $n entries"
done
for f in /vendor/lib/*.so; do [ -e "$f" ] && say "library $(basename "$f")"; done
if [ -x /system/bin/kvprop ]; then
  /system/bin/kvprop set sys.boot.stage init
  say "properties:"; /system/bin/kvprop dump | sed 's/^/[boot]   /'
fi
if [ -x /system/bin/kvhals ]; then
  say "hardware services:"; /system/bin/kvhals | sed 's/^/[boot]   /'
fi
say "device is up"
