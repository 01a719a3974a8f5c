#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
#   ./test.sh             the normal build in build/
#   ./test.sh --sanitize  the same suite under ASan and UBSan, in build-sanitize/
#   ./test.sh --tsan      the same suite under ThreadSanitizer, in build-tsan/
cd "$(dirname "$0")"
source scripts/setup.sh
qx_install_missing
dir=build
args=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  args=(-DQX_SANITIZE=ON -DQX_BUILD_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
elif [ "${1:-}" = "--tsan" ]; then
  dir=build-tsan
  args=(-DQX_TSAN=ON -DQX_BUILD_BENCH=OFF)
  # A model traps floating-point faults itself and turns them into its run-time errors, which the
  # tests check; the sanitizer's own handler of that signal would end the model first.
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:handle_sigfpe=0:suppressions=$PWD/scripts/tsan.supp"
fi
qx_build "$dir" "${args[@]}"
ctest --test-dir "$dir" --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}"
