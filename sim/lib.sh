# Shared by the sim/ scripts (sourced, not run).

# usage FILE: prints the comment block at the top of FILE (after the #! line).
usage() {
  sed -n '2,/^[^#]/p' "$1" | sed '$d' | sed 's/^# \{0,1\}//'
}

# die PROGRAM MESSAGE: the message and the usage lines of the running script, status 2.
die() {
  {
    echo "$1: $2"
    sed -n "s|^#   \($1 .*\)|usage: \1|p" "$0"
    echo "($1 --help tells more)"
  } >&2
  exit 2
}

# run_option_arity OPTION: how many words a sim/run option takes (itself included),
# 0 when it is not one.
run_option_arity() {
  case "$1" in
    --device|--data|--cmdline|--sysblock|--input|--place|--log|--label) echo 2 ;;
    --shell|--no-daemons) echo 1 ;;
    *) echo 0 ;;
  esac
}

# The running devices: one run directory each, with the sandbox's pid in "sandbox".
kv_run_root() { echo "${TMPDIR:-/tmp}"; }

# device_pid RUNDIR: the pid (host side) of the device's first process, if it still runs.
device_pid() {
  local pid
  pid=$(sed -n 's/.*"child-pid": *\([0-9]*\).*/\1/p' "$1/sandbox" 2>/dev/null)
  [ -n "$pid" ] && [ -e "/proc/$pid/ns/mnt" ] && echo "$pid"
}

# The device's PATH: its own tools first, then the host's.
device_path() { echo "/system/bin:/vendor/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"; }
