#!/usr/bin/env bash
# Every binary of the build is 32-bit x86, as on the device.
set -euo pipefail
bad=0; n=0
while IFS= read -r -d '' f; do
  info=$(file -b "$f")
  case "$info" in
    ELF*) n=$((n + 1))
          case "$info" in "ELF 32-bit"*"Intel 80386"*) ;; *) echo "not 32-bit x86: $f: $info"; bad=1 ;; esac ;;
  esac
done < <(find "$@" -type f -print0)
echo "$n ELF files checked"
[ "$n" -gt 0 ] && [ "$bad" -eq 0 ]
