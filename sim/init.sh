#!/usr/bin/env bash
# The device's boot, inside the sandbox (run by sim/boot): the steps below in order,
# each only when the build has what it needs, then the device stays up.
#   init.sh [wait|shell|exit]   stay up until stopped / a shell on the terminal / stop
# The boot's output is kept in /dev/kvlog/boot.txt, next to the device log.
set -uo pipefail
say() { printf '[boot] %s\n' "$*"; }
indent() { sed 's/^/[boot]   /'; }

# The boot steps, in order: one line each, "step_<name>" below does it.
steps=(
  device        # what the device tree holds
  properties    # the property store
  tvmw          # HAL host with the TV-middleware bridge, one request end to end
  dtv           # DTV plug-in host, quick play's DTV commands end to end
  quickplay     # quick play as the boot runs it: source selected, logo hidden or hand-over
  bootvideo     # the boot video with its overlay and a remote-control key; screens saved
  services      # the hardware and binder services now registered
)

step_device() {
  say "device $(hostname): kernel command line: $(cat /proc/cmdline)"
  local d f n
  for d in /vendor/lib /vendor/lib/hw /vendor/bin /system/etc /atv /data/vendor /mnt; do
    n=$(find "$d" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    say "$d: $n entries"
  done
  for f in /vendor/lib/*.so; do [ -e "$f" ] && say "library $(basename "$f")"; done
}

step_properties() {
  [ -x /system/bin/kvprop ] || return 0
  kvprop set sys.boot.stage init
  say "properties:"; kvprop dump | indent
}

# The HAL host's log lines go to the device log; its standard error to hal_log.
hal_log=/dev/kvlog/kvhalhost.stderr
hal_pid=""
# start_hal_host: one HAL host with the default manifest, shared by the steps.
start_hal_host() {
  [ -n "$hal_pid" ] && return 0
  kvhalhost </dev/null >>"$hal_log" 2>&1 &
  hal_pid=$!
  say "HAL host (pid $hal_pid)"
}
# wait_served DESCRIPTOR/INSTANCE: until the HAL host serves it (5 s at most).
wait_served() {
  local _
  for _ in $(seq 1 100); do
    grep -q "serving $1" "$hal_log" 2>/dev/null && { say "  serving $1"; return 0; }
    sleep 0.05
  done
  say "  $1 did not come up (see $hal_log)"
  return 1
}

# The HAL host serves the TV-middleware bridge, with the simulated middleware inside it,
# as IHwtvmw "default"; then one request goes end to end (setBrightness 0x1002, read back
# with 0x1003).
step_tvmw() {
  [ -x /vendor/bin/kvhalhost ] && [ -e /vendor/lib/hw/vendor.korvane.hardware.hwtvmw@1.0-impl.so ] || return 0
  start_hal_host
  wait_served vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw/default
  if [ -x /vendor/bin/kvtvdemo ]; then
    say "a TV-middleware request end to end:"
    kvtvdemo 63 2>&1 | indent
  fi
}

# The HAL host serves the DTV plug-in host as IHwdtv "default" with the plug-in that
# /data/vendor/dtvdata/dtvsystem.ini names (DVB when the file is missing); quick play's
# DTV commands go end to end: the DTV system (answered by the host), the antenna type and
# fast play (routed to the plug-in).
step_dtv() {
  [ -x /vendor/bin/kvhalhost ] && [ -e /vendor/lib/hw/vendor.korvane.hardware.hwdtv@1.0-impl.so ] &&
    [ -x /vendor/bin/kvdtvdemo ] || return 0
  start_hal_host
  wait_served vendor.korvane.hardware.hwdtv@1.0::IHwdtv/default
  say "DTV system file: $(tr -d '\0' 2>/dev/null </data/vendor/dtvdata/dtvsystem.ini || echo '(missing: DVB)')"
  say "DTV commands end to end:"
  kvdtvdemo 2>&1 | indent
}

# Quick play as the device's boot runs it (once, no arguments): the boot is set up for
# quick play and the middleware reports ready; quick play selects the boot source, waits
# for a signal and has the system manager hide the logo, or hands over to the boot
# animation through the properties. Its lines (debug up) and the outcome show here.
step_quickplay() {
  [ -x /vendor/bin/kvquickplay ] && [ -e /vendor/lib/hw/vendor.korvane.hardware.hwsysmanager@1.0-impl.so ] || return 0
  start_hal_host
  wait_served vendor.korvane.hardware.hwsysmanager@1.0::IHwSysManager/default || return 0
  local tag rc
  for tag in Main TVManager DtvManager; do kvprop set "log.tag.kvquickplay_$tag" D; done
  kvprop set prop.service.bootop.type quickplay
  kvprop set prop.atv.init true  # the middleware's readiness flag
  # As init starts it: on its own, the boot going on; here its end is awaited (60 s at most).
  kvquickplay </dev/null >/tmp/kvquickplay.out 2>&1 &
  local pid=$! _
  for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  say "quick play (pid $pid):"
  indent </tmp/kvquickplay.out
  if kill -0 "$pid" 2>/dev/null; then
    say "quick play still runs after 60 s; the boot goes on"
    return 0
  fi
  wait "$pid"
  rc=$?
  say "quick play ended with exit status $rc; what it left:"
  kvlogcat -d -s -v brief KvTVService:I KvSysManager:I | grep -E "selected|boot logo" | indent
  say "  prop.service.bootop.type=$(kvprop get prop.service.bootop.type)" \
      "vendor.prop.restart_bootanim=$(kvprop get vendor.prop.restart_bootanim '')"
}

# The boot video as the boot host plays it (SetBootVideo, then StartBootVideo with the
# device's /system/product/media/bootvideo.mp4), through the media player service, with a
# display of 1920x1080 and a remote control (a FIFO /dev/input/event0): the composed screen
# is saved at the first frame, with the volume bar after a volume-up key, and with the
# countdown, as bootvideo-*.png beside the boot's log; then the boot completes.
step_bootvideo() {
  [ -x /vendor/bin/kvbootvideo ] && [ -x /system/bin/kvmediaplayer ] && [ -x /system/bin/kvdisplaymode ] || return 0
  start_hal_host
  wait_served vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw/default || return 0
  kvmediaplayer </dev/null >/tmp/kvmediaplayer.out 2>&1 &
  local mp=$! _ pid rc shot
  for _ in $(seq 1 100); do kvservice list 2>/dev/null | grep -q media.player && break; sleep 0.05; done
  kvdisplaymode 1920 1080 || say "no display mode"
  mkdir -p /dev/input && rm -f /dev/input/event0 && mkfifo /dev/input/event0
  kvprop set sys.boot_completed 0
  kvprop set prop.bootanim.wait.end 0
  kvbootvideo -s </dev/null >/tmp/kvbootvideo.out 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do grep -q "notify 1 200 3" /tmp/kvmediaplayer.out && break; sleep 0.05; done
  shot() { kvscreencap "/dev/kvlog/bootvideo-$1.png" >/dev/null && say "  screen saved: bootvideo-$1.png"; }
  say "boot video (pid $pid):"
  shot firstframe
  kvkeyevent /dev/input/event0 115 1 115 0 && sleep 0.4 && shot volumebar
  sleep 1.6
  shot countdown
  kvprop set sys.boot_completed 1
  kvprop set prop.bootanim.wait.end 1
  for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { say "the boot video still plays after 30 s"; kill "$pid"; }
  wait "$pid"
  rc=$?
  grep -E "StartBootVideo|first video|SetVolume to mw|exit bootvideo" /tmp/kvbootvideo.out | indent
  say "boot video ended with exit status $rc; the media player's last lines:"
  tail -n 4 /tmp/kvmediaplayer.out | indent
  kill "$mp" 2>/dev/null
  wait "$mp" 2>/dev/null
  rm -f /dev/input/event0
  return 0
}

step_services() {
  if [ -x /system/bin/kvhals ]; then
    say "hardware services:"; kvhals | indent
  fi
  if [ -x /system/bin/kvservice ]; then
    say "binder services:"; kvservice list | indent
  fi
}

mode=${1:-exit}
# The boot's programs get no terminal input: what is typed meanwhile waits for the shell
# or the console.
exec 3>&1 4>&2 5<&0 </dev/null
exec > >(tee -a /dev/kvlog/boot.txt) 2>&1
tee_pid=$!
for step in "${steps[@]}"; do "step_$step"; done
say "device is up"
exec 1>&3 2>&4 0<&5 3>&- 4>&- 5<&-
wait "$tee_pid" 2>/dev/null  # its last lines out before the terminal is handed on
case "$mode" in
  shell)
    echo "[boot] a shell on the device (the device stops when it ends; sim/attach opens more)"
    bash -i ;;
  wait)
    # The debug console is left on the terminal when there is one (try "audio",
    # "getvol 1"; "quit" at the top level ends it and the device).
    if [ -t 0 ] && [ -x /vendor/bin/kv_cmd_debug ]; then
      echo "[boot] debug console: help lists the modules, quit ends it (sim/attach opens a shell)"
      /vendor/bin/kv_cmd_debug
    else
      echo "[boot] the device stays up: sim/attach opens a shell on it, Ctrl-C stops it"
      while :; do sleep 3600; done
    fi ;;
esac
