#!/usr/bin/env bash
# Runs one libFuzzer target for a number of seconds from its committed seed corpus; what it finds
# goes to a scratch folder, a crashing input to BUILD_DIR/crash-CORPUS-*. Prints one line of
# figures (executions, coverage) or the failure's report. Usage: run-fuzzer.sh BUILD_DIR TARGET CORPUS_NAME SECONDS
# FUZZ_RUNS, when set, also ends the run after that many executions, whichever comes first.
set -uo pipefail
BUILD=$1 TARGET=$2 CORPUS=$3 SECONDS_=$4
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "$BUILD" && pwd)"   # absolute: a target may change its current folder
SCRATCH="$BUILD/corpus/$CORPUS"
LOG="$BUILD/fuzz-$CORPUS.log"
rm -rf "$SCRATCH" && mkdir -p "$SCRATCH"
# a single input that runs for 10 s is reported as a hang
"$BUILD/bin/$TARGET" -max_total_time="$SECONDS_" ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$BUILD/crash-$CORPUS-" "$SCRATCH" "$ROOT/tests/fuzz/corpus/$CORPUS" > "$LOG" 2>&1
status=$?
EXECS=$(sed -n 's/^stat::number_of_executed_units: *//p' "$LOG" | tail -1)
COV=$(grep -o 'cov: [0-9]*' "$LOG" | tail -1)
if (( status == 0 )); then
  echo "$TARGET: ${SECONDS_}s, ${EXECS:-?} executions, ${COV:-cov: ?}"
else
  tail -40 "$LOG"
  echo "$TARGET: FAILED (exit $status), see $LOG"
fi
exit $status
