#!/usr/bin/env bash
# Installs what the benchmarks compare with (SUNDIALS, SQLite, LAPACK, MINPACK) where it is
# missing, builds the benchmark programs in build/ (the same tree as run.sh and test.sh), runs
# every one of them and prints one table of the ratio lines they write (see "Benchmarks" in the
# README).
# Usage: ./bench.sh [-j N] [--filter REGEX] [-- extra arguments for every program]
#   -j N           build jobs (default 3)
#   --filter RE    run only the programs whose name matches RE
# Every program's full output goes to build/bench-logs/<program>.log. The arguments are read
# before anything is installed or built: --help prints the usage, and an argument it does not
# know is refused.
set -euo pipefail
cd "$(dirname "$0")"

usage="usage: bench.sh [-j N] [--filter REGEX] [-- arguments for every program]
       bench.sh -h | --help

Installs what the benchmarks compare with where it is missing, builds the benchmark programs
in build/, runs every one and prints one table of ratios, ours against the comparator.
  -j N          build jobs (default 3)
  --filter RE   run only the programs whose name matches RE
  -- ...        the arguments after it go to every program
Every program's full output goes to build/bench-logs/<program>.log."
refuse() {
  echo "bench.sh: $*" >&2
  echo "$usage" >&2
  exit 1
}

jobs=3
filter=.
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) echo "$usage"; exit 0 ;;
    -j)
      [ $# -ge 2 ] || refuse "-j needs a number of jobs"
      [[ $2 =~ ^[1-9][0-9]*$ ]] || refuse "-j needs a number of jobs, not $2"
      jobs=$2; shift 2 ;;
    --filter)
      [ $# -ge 2 ] || refuse "--filter needs a pattern"
      filter=$2; shift 2 ;;
    --) shift; break ;;
    *) refuse "unknown argument $1" ;;
  esac
done

source scripts/setup.sh
QX_PACKAGES+=(libsundials-dev libsqlite3-dev liblapack-dev minpack-dev libbenchmark-dev)
qx_install_missing

dir=build
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DQX_BUILD_BENCH=ON
else
  cmake "$dir" -DQX_BUILD_BENCH=ON >/dev/null
fi
# The benchmark programs are the executables that bench/CMakeLists.txt puts into $dir/bench.
mapfile -t targets < <(sed -n 's/^ *add_executable(\([A-Za-z0-9_]*_bench\) .*/\1/p' \
                         bench/CMakeLists.txt | grep -E "$filter" || true)
# The build's target list, read whole once: a reader that stops at its first match (grep -q)
# would close the pipe under the writer, and pipefail would count that as the target missing.
configured=$(cmake --build "$dir" --target help)
available=()
for t in "${targets[@]}"; do
  if grep -qx -- "$t:.*" <<<"$configured"; then
    available+=("$t")
  else
    echo "bench.sh: $t is not configured (a comparator is missing?)" >&2
    exit 1
  fi
done
[ ${#available[@]} -gt 0 ] || { echo "bench.sh: no benchmark matches '$filter'" >&2; exit 1; }
cmake --build "$dir" -j"$jobs" --target "${available[@]}"

logs=$dir/bench-logs
mkdir -p "$logs"
# The machine's load before the first program and after the last: figures taken while other work
# runs are slower, ratios less so.
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
lines=$logs/ratios.txt
# Times a program took over several rounds, each line "spread|<case>|<measure>|<ours: least,
# median, largest>|<theirs: the same>" in its log (the ratio lines of such a program compare the
# medians).
spreads=$logs/spreads.txt
: >"$lines"
: >"$spreads"
for t in "${available[@]}"; do
  echo "== $t" >&2
  if ! "$dir/bench/$t" "$@" >"$logs/$t.log" 2>&1; then
    echo "bench.sh: $t failed, see $logs/$t.log" >&2
    exit 1
  fi
  grep '^ratio|' "$logs/$t.log" >>"$lines" || true
  grep '^spread|' "$logs/$t.log" | sed "s/^spread|/$t|/" >>"$spreads" || true
done

echo
echo "Ratios, ours against the comparator (lower is better; load at the start $load_start," \
     "at the end $(cut -d' ' -f1-3 /proc/loadavg))"
awk -F'|' '
  { n++; b[n]=$2; c[n]=$3; m[n]=$4; o[n]=$5; cmp[n]=$6; th[n]=$7; r[n]=$8
    # A failed run of ours is the worst row there is.
    if ($5 == "failed") { failed++; if (!worstFailed) { worstFailed = 1; worstRow = n } }
    else if (!worstFailed && $8 != "-" && ($8 + 0 > worst || worstRow == 0)) {
      worst = $8 + 0; worstRow = n } }
  END {
    printf "%-18s %-46s %-7s %12s %-20s %12s %8s\n", "bench", "case", "measure", "ours",
           "vs", "theirs", "ratio"
    for (i = 1; i <= n; i++)
      printf "%-18s %-46s %-7s %12s %-20s %12s %8s%s\n", b[i], c[i], m[i], o[i], cmp[i], th[i],
             r[i], i == worstRow ? "  <- worst" : ""
    if (worstRow) printf "\nWorst row: %s %s (%s)\n", b[worstRow], c[worstRow],
                         worstFailed ? "failed" : r[worstRow]
    if (failed) printf "Failed runs of ours: %d (ours = failed)\n", failed
  }' "$lines"

if [ -s "$spreads" ]; then
  echo
  echo "Spread over rounds (least, median, largest):"
  awk -F'|' '{ printf "%-24s %-8s %-22s %-34s %s\n", $1, $2, $3, $4, $5 }' "$spreads"
fi
