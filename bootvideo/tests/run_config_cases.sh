#!/usr/bin/env bash
# run_config_cases.sh SANDBOX DEVICE TEST WORKDIR: the test writes its table's rows, then
# checks each row on a device that has that row's /system/etc/config.xml, none at all, or
# the device's own.
set -euo pipefail
sandbox=$1 device=$2 test=$3 work=$4
rm -rf "$work"
mkdir -p "$work/data"
"$sandbox" --device "$device" --data "$work/data" -- "$test" --write-cases /data/cases
# A device without config.xml: the same tree with a /system of its own.
bare="$work/bare"
mkdir -p "$bare"
for part in "$device"/*; do
  [ "$(basename "$part")" = system ] || ln -s "$part" "$bare/$(basename "$part")"
done
cp -a "$device/system" "$bare/system"
rm -f "$bare/system/etc/config.xml"
failed=0 ran=0
for row in "$work"/data/cases/*; do
  name=$(basename "${row%.*}")
  case "$row" in
    *.xml) run=("$sandbox" --device "$device" --place "$row:/system/etc/config.xml") ;;
    *.none) run=("$sandbox" --device "$bare") ;;
    *) run=("$sandbox" --device "$device") ;;
  esac
  ran=$((ran + 1))
  if ! "${run[@]}" -- "$test" --case "$name" >"$work/$name.log" 2>&1; then
    cat "$work/$name.log"
    echo "configuration row $name FAILED"
    failed=$((failed + 1))
  fi
done
echo "configuration rows: $ran, failed: $failed"
[ "$ran" -gt 0 ] && [ "$failed" -eq 0 ]
