#!/usr/bin/env bash
# Takes a fixed set of models down the command-line road (demo/qxl_road.sh) and keeps their results
# files, so that two builds can be compared file by file (cmp, diff -r):
#
#   scripts/same_results.sh <build folder> <out folder>
#
# The models: the complete examples of the language guide (those marked "run", with the guide's
# layout and settings), the texts of the workbench guide (the project Pairs with the demos' class
# library Parts), the demos (demo/*.qxl; demo/parts.qxl is the library) and the rings of
# bench/ring_text.h in a few small sizes (flat, started with one or every oscillator displaced,
# and built of segments). Each model's results go to <out folder>/<name>.csv and its count of
# steps and evaluations to <name>.counts; a model whose road fails leaves <name>.failed holding
# the road's last lines instead. The out folder is created and
# must be empty; the work folders are removed at the end.
set -uo pipefail

usage="usage: same_results.sh <build folder> <out folder>"
[ $# -eq 2 ] || { echo "$usage" >&2; exit 1; }
case $1 in -h | --help) echo "$usage"; exit 0 ;; esac
build=$(cd "$1" && pwd) || exit 1
out=$2
mkdir -p "$out" || exit 1
out=$(cd "$out" && pwd)
[ -z "$(ls -A "$out")" ] || { echo "same_results.sh: $out is not empty" >&2; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
road=$root/demo/qxl_road.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The programs ignore the user's settings: the work folder stands for the configuration.
export QX_BATCH=1 QX_CONFIG_HOME=$work QX_SYS=$build
unset DISPLAY WAYLAND_DISPLAY

failures=0
# run <name> <text> [<settings file>] [<library folders>]
run() {
  local name=$1 text=$2 ini=${3:-} libs=${4:-}
  local args=(-b "$build" -w "$work/run/$name")
  [ -z "$ini" ] || args+=(-s "$ini")
  [ -z "$libs" ] || args+=(-l "$libs")
  if "$road" "${args[@]}" "$text" >"$work/$name.log" 2>&1; then
    local results
    results=$(sed -n 's/^Results: //p' "$work/$name.log" | tail -n 1)
    cp "$results" "$out/$name.csv" || failures=$((failures + 1))
    # The run's steps and evaluations (its times differ from run to run).
    sed -n 's/^\(Simulated to [^:]*: [0-9]* steps, [0-9]* evaluations\).*/\1/p' \
      "$work/run/$name/model.out" >"$out/$name.counts"
    echo "$name: $(wc -l <"$out/$name.csv") rows"
  else
    tail -n 5 "$work/$name.log" >"$out/$name.failed"
    echo "$name: the road failed (see $out/$name.failed)"
    failures=$((failures + 1))
  fi
}

# The language guide: a fenced block after <!-- example <name> run -->, its layout and settings
# after <!-- layout <name> --> and <!-- settings <name> -->.
mkdir -p "$work/guide"
awk -v dir="$work/guide" '
  /<!--[ \t]*(example|layout|settings)[ \t]/ {
    kind = $2; name = $3; runs = ($4 == "run"); next
  }
  /^```/ && !inblock {
    inblock = 1
    file = ""
    if (kind == "example" && runs) file = dir "/" name ".qxl"
    if (kind == "layout") file = dir "/" name ".pra"
    if (kind == "settings") file = dir "/" name ".ini"
    kind = ""
    next
  }
  /^```/ && inblock { inblock = 0; if (file != "") close(file); next }
  inblock && file != "" { print > file }
  !inblock && NF > 0 { kind = "" }
' "$root/docs/language.md"
for text in "$work"/guide/*.qxl; do
  name=$(basename "$text" .qxl)
  ini=""
  [ ! -f "$work/guide/$name.ini" ] || ini=$work/guide/$name.ini
  run "guide-$name" "$text" "$ini"
done

# The demos' class library, which the workbench guide's Pairs imports.
mkdir -p "$work/parts"
cp "$root/demo/parts.qxl" "$work/parts/" || exit 1
(cd "$work/parts" && "$build/Bin/qxlc" /Mparts.qxl /PParts.qxb >/dev/null 2>&1) ||
  { echo "same_results.sh: demo/parts.qxl does not compile" >&2; exit 1; }

# The workbench guide: every qxl block is a whole project.
mkdir -p "$work/workbench"
awk -v dir="$work/workbench" '
  /^```qxl/ { n++; file = dir "/workbench" n ".qxl"; inblock = 1; next }
  /^```/ && inblock { inblock = 0; close(file); next }
  inblock { print > file }
' "$root/docs/workbench.md"
printf 'EndTime=5\nOutputStep=0.5\n' >"$work/workbench/short.ini"
for text in "$work"/workbench/workbench*.qxl; do
  run "$(basename "$text" .qxl)" "$text" "$work/workbench/short.ini" "$work/parts"
done

for text in "$root"/demo/*.qxl; do
  name=$(basename "$text" .qxl)
  [ "$name" != parts ] || continue
  run "demo-$name" "$text"
done

# The rings, written by a small program over bench/ring_text.h.
cat >"$work/rings.cpp" <<'EOF'
#include <fstream>
#include <string>
#include "bench/ring_text.h"
int main(int, char** argv) {
  using namespace qx_bench;
  const std::string dir = argv[1];
  std::ofstream(dir + "/ring-first-12.qxl") << RingText(12);
  std::ofstream(dir + "/ring-waves-12.qxl") << RingText(12, TRingStart::Waves);
  std::ofstream(dir + "/ring-segments-12x4.qxl") << RingSegmentText(12, 4);
  std::ofstream(dir + "/ring-segments-30x10.qxl") << RingSegmentText(30, 10);
  return 0;
}
EOF
mkdir -p "$work/rings"
"${CXX:-c++}" -std=c++20 -I "$root" -o "$work/ringtext" "$work/rings.cpp" || exit 1
"$work/ringtext" "$work/rings" || exit 1
printf 'EndTime=10\nOutputStep=0.01\n' >"$work/rings/ring.ini"
for text in "$work"/rings/*.qxl; do
  run "$(basename "$text" .qxl)" "$text" "$work/rings/ring.ini"
done

[ "$failures" -eq 0 ] || { echo "same_results.sh: $failures models failed" >&2; exit 1; }
