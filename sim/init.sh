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
# --- TV middleware: the HAL host serves the TV-middleware bridge, with the simulated
# middleware inside it, as IHwtvmw "default"; then one request goes end to end
# (setBrightness 0x1002, read back with 0x1003). The host's log: /tmp/kvhalhost.log.
tvmw_impl=/vendor/lib/hw/vendor.korvane.hardware.hwtvmw@1.0-impl.so
if [ -x /vendor/bin/kvhalhost ] && [ -e "$tvmw_impl" ]; then
  /vendor/bin/kvhalhost </dev/null >/tmp/kvhalhost.log 2>&1 &
  for _ in $(seq 1 100); do
    grep -q "serving vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw/default" /tmp/kvhalhost.log 2>/dev/null && break
    sleep 0.05
  done
  say "HAL host (pid $!):"; grep "serving" /tmp/kvhalhost.log | sed 's/^/[boot]   /'
  if [ -x /vendor/bin/kvtvdemo ]; then
    say "a TV-middleware request end to end:"
    /vendor/bin/kvtvdemo 63 2>&1 | sed 's/^/[boot]   /'
  fi
fi
# --- end of the TV-middleware stage
# --- DTV: the HAL host (started above with the default manifest, else here) serves the
# DTV plug-in host as IHwdtv "default" with the plug-in that /data/vendor/dtvdata/
# dtvsystem.ini names (DVB when the file is missing); quick play's DTV commands go end to
# end: the DTV system (answered by the host), the antenna type and fast play (routed to
# the plug-in).
dtv_impl=/vendor/lib/hw/vendor.korvane.hardware.hwdtv@1.0-impl.so
if [ -x /vendor/bin/kvhalhost ] && [ -e "$dtv_impl" ] && [ -x /vendor/bin/kvdtvdemo ]; then
  dtv_log=/tmp/kvhalhost.log
  dtv_own=0
  if ! grep -q "serving" "$dtv_log" 2>/dev/null; then
    dtv_log=/tmp/kvhalhost-dtv.log
    /vendor/bin/kvhalhost </dev/null >"$dtv_log" 2>&1 &
    say "HAL host (pid $!):"
    dtv_own=1
  fi
  for _ in $(seq 1 100); do
    grep -q "serving vendor.korvane.hardware.hwdtv@1.0::IHwdtv/default" "$dtv_log" 2>/dev/null && break
    sleep 0.05
  done
  [ $dtv_own -eq 1 ] && grep "serving" "$dtv_log" | sed 's/^/[boot]   /'
  say "DTV system file: $(tr -d '\0' 2>/dev/null </data/vendor/dtvdata/dtvsystem.ini || echo '(missing: DVB)')"
  say "DTV commands end to end:"
  /vendor/bin/kvdtvdemo 2>&1 | sed 's/^/[boot]   /'
fi
# --- end of the DTV stage
if [ -x /system/bin/kvhals ]; then
  say "hardware services:"; /system/bin/kvhals | sed 's/^/[boot]   /'
fi
say "device is up"
# --- debug console: left on the terminal when there is one (try "audio", "getvol 1";
# "quit" at the top level ends it and the device); without a terminal the boot ends here.
if [ -t 0 ] && [ -x /vendor/bin/kv_cmd_debug ]; then
  say "debug console: help lists the modules, quit ends it"
  /vendor/bin/kv_cmd_debug
fi
