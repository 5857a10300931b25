#!/usr/bin/env bash
# Runs every benchmark binary of the build; load benchmarks are scripts beside this one.
# The demo load benchmark gets the demo executable by argument (KX_DEMO overrides it) and runs
# twice: as shipped (pooled connection threads), then with a thread per connection, the previous
# model, for the figures side by side; the second run leaves out the wait for sessions to expire.
set -euo pipefail
BUILD="${1:-build}"
DEMO="$(realpath -m "${KX_DEMO:-$BUILD/bin/kexalo-demo}")"   # the benchmark starts it from another folder
for b in "$BUILD"/bin/*Bench; do
  [ -x "$b" ] || continue
  if [ "$(basename "$b")" = KXDemoLoadBench ]; then
    "$b" "$DEMO"
    KX_BENCH_EXPIRY=0 "$b" "$DEMO" --thread-pool=0
  else
    "$b"
  fi
done
for s in "$(dirname "$0")"/load-*.sh; do
  [ -f "$s" ] && bash "$s" "$BUILD"
done
exit 0
