#!/usr/bin/env bash
# Runs one Octave suite in a fresh octave-cli and judges it by both the exit
# status and the suite's closing "N passed, M failed" line, so that a suite
# that stops early can never pass.
#
# usage: run_octave_suite.sh <octave-cli> <suite folder> <call returning the failure count>
set -uo pipefail

octave=$1
suites=$2
call=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# An empty working folder: nothing in it can shadow a function.
cd "$work"

# --no-history: octave-cli otherwise saves its history at exit into
# ~/.local/share/octave/history, fails to create that folder when
# ~/.local/share does not exist, and reports "error: ignoring const
# execution_exception& while preparing to exit" (with exit status 0).
# --norc keeps a user's startup files out of the tests.
"$octave" --no-history --norc --no-window-system --quiet \
  --eval "addpath('$suites'); failures = $call; exit(double(failures > 0));" \
  2>&1 | tee "$work/output.txt"
status=${PIPESTATUS[0]}

summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$work/output.txt" | tail -n 1)
if [[ -z "$summary" ]]; then
  echo "run_octave_suite: the suite did not finish (no closing 'N passed, M failed' line; exit status $status)"
  exit 1
fi
failed=${summary#*, }
failed=${failed%% *}
if [[ $status -ne 0 || $failed -ne 0 ]]; then
  echo "run_octave_suite: $summary, exit status $status"
  exit 1
fi
