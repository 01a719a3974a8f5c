#!/bin/bash
# The damage trial of the store tools (see tests/tools/store_damage_trial_test.cpp): damaged copies
# of four projects (a byte changed, a run of bytes, a page zeroed, the file cut short, bytes
# appended, a stray undo file), each given to storecopy, storepack and check. Prints the table
# (copies, successes, input changed, successes with records missing, crashes, hangs, files left);
# a failure names its copy and seed.
# Usage: scripts/store_damage_trial.sh <build folder> [--long] [copies] [seed, default 112001]
#   --long  560 copies (the short form, run by ctest, takes 24)
set -u
build=$(cd "${1:?usage: store_damage_trial.sh <build folder> [--long] [copies] [seed]}" && pwd)
shift
copies=24
if [ "${1:-}" = "--long" ]; then
  copies=560
  shift
fi
copies=${1:-$copies}
seed=${2:-112001}
test="$build/tests/tools_store_damage_trial_test"
if [ ! -x "$test" ]; then
  echo "$test is missing: cmake --build $build --target tools_store_damage_trial_test"; exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QX_STORE_TRIAL_COPIES=$copies QX_STORE_TRIAL_SEED=$seed TMPDIR="$work" \
  "$test" --gtest_filter='StoreDamageTrial.*' --gtest_brief=1
