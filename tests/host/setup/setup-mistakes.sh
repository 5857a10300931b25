#!/bin/bash
# Each set-up mistake of KXSetupMistakes stops the start: a non-zero exit (never a signal), the
# message on standard error and in the error file beside the executable, and no port opened.
# Usage: setup-mistakes.sh <KXSetupMistakes executable>
set -u
Exe=$1
Err="${Exe}.err"
Failed=0

expect_fault() {   # <mistake> <text the message must hold>
  rm -f "$Err"
  local Out Rc
  Out=$(timeout 30 "$Exe" "$1" --headless --port=0 2>&1)
  Rc=$?
  if [ $Rc -eq 0 ] || [ $Rc -ge 124 ]; then
    echo "FAIL $1: exit code $Rc (want a start-up failure)"; Failed=1
  elif ! grep -qF -- "$2" <<<"$Out"; then
    echo "FAIL $1: output lacks \"$2\":"; echo "$Out"; Failed=1
  elif ! grep -qF -- "$2" "$Err" 2>/dev/null; then
    echo "FAIL $1: $Err lacks \"$2\""; Failed=1
  elif grep -q "HTTP Port" <<<"$Out"; then
    echo "FAIL $1: the server started listening"; Failed=1
  else
    echo "ok   $1: $(head -1 <<<"$Out")"
  fi
}

expect_fault handler    "Stored description TSetupForm: Line 4: Method OkButonClick not found in TSetupForm"
expect_fault property   "Stored description TSetupForm: Line 3: Property Captoin does not exist"
expect_fault end        "Stored description TSetupForm: Line 6: Unexpected end of description"
expect_fault unbound    "Stored description TSetupForm: Field OkButton of TSetupForm is not filled"
expect_fault wrongclass "Field OkButton of TSetupForm cannot hold a TKXLabel."
expect_fault nomainform "No main form is recorded: call TKXAppForm::SetAsMainForm<TYourForm>()"
expect_fault controller "Stored description TSetupController: Line 2: Invalid value for property Port"
expect_fault embedding  "TSetupForm not found.: no stored description named TSetupForm is embedded"

# A mistyped or out-of-range option stops the start with exit code 2, naming it above the usage.
expect_usage() {   # <option> <text the message must hold>
  local Out Rc
  Out=$(timeout 30 "$Exe" none --headless --port=0 "$1" 2>&1)
  Rc=$?
  if [ $Rc -ne 2 ] || ! grep -qF -- "$2" <<<"$Out" || ! grep -q "^Usage:" <<<"$Out"; then
    echo "FAIL $1: exit code $Rc, output:"; echo "$Out"; Failed=1
  else
    echo "ok   $1: $(head -1 <<<"$Out")"
  fi
}
expect_usage --sesion-timeout=5 "Unknown option: --sesion-timeout=5"
expect_usage --session-timeout=0 'Invalid value for --session-timeout: "0"'

# The sound set-up starts and stops on SIGTERM with exit code 0.
Log=$(mktemp)
"$Exe" none --headless --port=0 >"$Log" 2>&1 &
Pid=$!
for _ in $(seq 100); do grep -q "HTTP Port" "$Log" && break; sleep 0.1; done
kill -TERM $Pid; wait $Pid; Rc=$?
if ! grep -q "HTTP Port" "$Log" || [ $Rc -ne 0 ]; then echo "FAIL none: exit $Rc"; cat "$Log"; Failed=1; else echo "ok   none"; fi
rm -f "$Log" "$Err"
exit $Failed
