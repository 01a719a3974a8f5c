#!/bin/bash
# The workbench's torture trial in its long form: random sequences of what a user does through
# the real windows (add a constant, Save, Save As, Close > Yes and > No, reopen, the files left as
# a kill -9 leaves them, also in the middle of a Save), mixed with faults of the platform seam and
# changes of the project's file by another program; some sequences start from a larger project of
# classes and constants, and now and then an Export is imported again and compared. Each check
# opens a copy of the files read-only and writable and compares them with the last save object by
# object; the files a Save killed midway leaves are opened again by the workbench, which must find
# the last save. It prints the figures (sequences, steps, faults armed and hit, outside changes,
# exports, kills in the middle of a Save, opens over an undo file, losses) and fails after the
# fifth sequence that loses, naming each seed, which QX_TRIAL_SEED repeats.
# QX_TRIAL_BROKEN=<variant> runs it against a broken workbench made in the trial
# (export-drops-class, copy-drops-page, open-skips-recovery), which it must catch.
# Usage: [QX_TRIAL_SEED=<first seed>] scripts/workbench_trial.sh <build folder> [sequences]
#        [steps, default 20]
# The sequences are drawn from seeds 1000 on, or from QX_TRIAL_SEED on: 300 of them by default,
# one when QX_TRIAL_SEED is given alone (that sequence again).
set -u
build=$(cd "${1:?usage: workbench_trial.sh <build folder> [sequences] [steps]}" && pwd)
test="$build/tests/shell_windows_test"
if [ ! -x "$test" ]; then
  echo "$test is missing: cmake --build $build --target shell_windows_test"; exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp"
export HOME="$work/home" TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen
if [ -n "${QX_TRIAL_SEED:-}" ]; then sequences=${2:-1}; else sequences=${2:-300}; fi
export QX_TRIAL_SEQUENCES=$sequences QX_TRIAL_STEPS=${3:-20}
unset DISPLAY
cd "$build/tests" || exit 1
"$test" --gtest_filter='WorkbenchTrial.*' 2>"$work/boxes" | grep -E "^workbench trial:|Failure|seed|^\[  "
exit "${PIPESTATUS[0]}"
