#!/usr/bin/env bash
# Runs every libFuzzer target listed in tests/fuzz/targets.txt from its committed seed corpus.
# Usage: run-fuzzers.sh BUILD_DIR SECONDS share|each
#   share: the targets split SECONDS by their shares (the short step of `make test`)
#   each:  every target runs SECONDS, one after the other, at the lowest priority (`make fuzz`)
set -uo pipefail
BUILD=$1 SECONDS_=$2 MODE=$3
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
LIST="$ROOT/tests/fuzz/targets.txt"
TOTAL=$(awk '!/^#/ && NF { s += $3 } END { print s }' "$LIST")
status=0
while read -r TARGET CORPUS SHARE; do
  [[ -z "$TARGET" || "$TARGET" == \#* ]] && continue
  if [[ "$MODE" == each ]]; then
    T=$SECONDS_ NICE="nice -n 19"
  else
    T=$(( SECONDS_ * SHARE / TOTAL )) NICE=""
    (( T < 1 )) && T=1
  fi
  $NICE bash "$ROOT/scripts/run-fuzzer.sh" "$BUILD" "$TARGET" "$CORPUS" "$T" || status=1
done < "$LIST"
exit $status
