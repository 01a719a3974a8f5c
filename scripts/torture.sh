#!/bin/bash
# The long form of the database file's torture trial: thousands of random sequences of edits,
# saves, copies, closes, reopenings and kills, with faults injected through the system-call seam
# and files changed under the open base, also in the middle of a write-out or a Save and by a
# second process on the same name (see tests/kernel/qxbkernc_torture_test.cpp). Prints the figures
# (sequences, steps, faults armed and reached, outside changes, large bases, losses); a failure
# names the seed of its sequence, which replays alone with QX_TORTURE_SEQUENCES=1
# QX_TORTURE_SEED=<seed>. QX_TORTURE_BROKEN=<variant> runs it against a broken kernel made in the
# trial (save-false, copy-drops-page, open-skips-recovery, close-deletes-undo), which it must catch.
# Usage: scripts/torture.sh <build folder> [sequences, default 3000] [first seed, default 96001]
set -u
build=$(cd "${1:?usage: torture.sh <build folder> [sequences] [first seed]}" && pwd)
sequences=${2:-3000}
seed=${3:-96001}
test="$build/tests/kernel_test"
if [ ! -x "$test" ]; then
  echo "$test is missing: cmake --build $build --target kernel_test"; exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QX_TORTURE_SEQUENCES=$sequences QX_TORTURE_SEED=$seed TMPDIR="$work" \
  "$test" --gtest_filter='TortureTrial.*' --gtest_brief=1
