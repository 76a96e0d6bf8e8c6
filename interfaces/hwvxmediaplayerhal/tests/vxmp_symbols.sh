#!/bin/bash
# The media player libraries' symbol tables: no unique symbols (they would pin a library
# in memory after dlclose), and 1.1 calls the 1.0 marshalling statics and record
# functions instead of carrying its own copies.
lib10=$1
lib11=$2
fail=0
for l in "$lib10" "$lib11"; do
  if readelf --dyn-syms -W "$l" | grep -q UNIQUE; then
    echo "unique symbols in $l:"; readelf --dyn-syms -W "$l" | grep UNIQUE | head; fail=1
  fi
done
ns='vendor::hardware::hwvxmediaplayerhal::V1_0::'
for sym in "BpHwVxMediaPlayer::_hidl_setUID(" "BnHwVxMediaPlayer::_hidl_setUID(" \
           "BpHwVxMediaPlayer::_hidl_getMetadata(" "BnHwVxPlayerMetadata::_hidl_getFrameAtIndex(" \
           "BpHwVxPlayerMetadataStore::_hidl_createVxPlayerMetadata(" \
           "BnHwVxMediaPlayerStore::_hidl_createVxMediaPlayer(" "writeEmbeddedToParcel(${ns}Header const&" \
           "readEmbeddedFromParcel(${ns}MediaBuffer const&"; do
  want="${ns}${sym}"
  case $sym in *EmbeddedFromParcel*|*EmbeddedToParcel*) want="${ns}${sym}";; esac
  nm -D -C "$lib10" | grep -F "$want" | grep -q " T " || { echo "1.0 does not define $want"; fail=1; }
  nm -D -C "$lib11" | grep -F "$want" | grep -q " U " || { echo "1.1 does not call $want"; fail=1; }
  if nm -D -C "$lib11" | grep -F "$want" | grep -q " T "; then echo "1.1 defines $want"; fail=1; fi
done
n=$(nm -D -C "$lib11" | grep -cF " U ${ns}Bp")
[ "$n" -ge 39 ] || { echo "1.1 calls only $n 1.0 proxy statics"; fail=1; }
[ $fail = 0 ] && echo "symbols ok"
exit $fail
