#!/usr/bin/env bash
# The command-line road from a QXL text to simulation results:
#   1. qxlc compiles the text (with its layout file "<name>.pra" beside it, when there is one)
#      into a project database;
#   2. qx30_gen writes the model's Pascal sources beside the database;
#   3. Free Pascal compiles them against the run-time units into the program "model";
#   4. the model runs and writes its results file.
# Everything is written into a work folder; the text's own folder is only read.
#
#   demo/qxl_road.sh [-b <build folder>] [-w <work folder>] [-s <settings file>] <text.qxl>
#
#   -b  the build tree holding Bin/, Lib/ and Units/ (default: build/ beside demo/)
#   -w  the work folder; created, and refused when it exists and is not empty
#       (default: <build>/road/<name>, emptied first)
#   -s  model settings (EndTime=..., OutputStep=..., Results=...), copied into the work folder
#       as model.ini; without it the model runs with its defaults
#
# The programs run in batch mode and ignore the user's settings file: the road's own folder
# stands for it, so the build tree's Lib is the system folder and the generator's options are
# its defaults (a model program), unless $QX30_GEN_OPTIONS names an options file.
# Exit code 0 when the model ran to its end; otherwise the failing step's message is shown and
# the road ends with that program's exit code (1 for a refused command line or a missing tool).
set -uo pipefail

road=qxl_road
usage="usage: $road [-b <build folder>] [-w <work folder>] [-s <settings file>] <text.qxl>"

fail() {
  echo "$road: $*" >&2
  exit 1
}

build="$(cd "$(dirname "$0")/.." && pwd)/build"
work=""
settings=""
while getopts ":b:w:s:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    s) settings=$OPTARG ;;
    :) fail "option -$OPTARG needs a value; $usage" ;;
    *) fail "unknown option -$OPTARG; $usage" ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || fail "$usage"
text=$1

[ -f "$text" ] || fail "$text: no such file"
[ -r "$text" ] || fail "$text: cannot be read"
[ -z "$settings" ] || [ -f "$settings" ] || fail "$settings: no such settings file"
for program in qxlc qx30_gen _mathqxs.so; do
  [ -e "$build/Bin/$program" ] || fail "$build/Bin/$program not found: build first (./run.sh)"
done
[ -f "$build/Units/empty.res" ] || fail "$build/Units holds no run-time units: build first (./run.sh)"
command -v fpc >/dev/null || fail "Free Pascal (fpc) not found: install fp-compiler"
fpc_model="$(cd "$(dirname "$0")/.." && pwd)/runtime/fpc_model.sh"
build=$(cd "$build" && pwd)

base=$(basename "$text")
stem=${base%.*}
layout="$stem.pra"
[[ "$text" != */* ]] || layout="${text%/*}/$stem.pra"

if [ -z "$work" ]; then
  # A name made only of safe characters: the folder is emptied, so it must stay inside road/.
  work="$build/road/$(printf '%s' "$stem" | tr -c 'A-Za-z0-9_-' '_')"
  rm -rf -- "$work"
elif [ -e "$work" ] && [ -n "$(ls -A -- "$work" 2>/dev/null)" ]; then
  fail "$work: the work folder exists and is not empty"
fi
mkdir -p -- "$work" || fail "$work: cannot be created"
work=$(cd "$work" && pwd)

cp -- "$text" "$work/$base" || fail "cannot copy $text into $work"
[ ! -f "$layout" ] || cp -- "$layout" "$work/$stem.pra" || fail "cannot copy $layout into $work"
[ -z "$settings" ] || cp -- "$settings" "$work/model.ini" || fail "cannot copy $settings into $work"

export QX_BATCH=1 QX_SYS="$build" QX_CONFIG_HOME="$work"

# Prints the files on stderr with the work copies of the text, the layout file and the
# settings named as the user gave them.
show() {
  FROM1="$work/$base:" TO1="$text:" FROM2="$work/$stem.pra:" TO2="$layout:" \
  FROM3="$work/model.ini:" TO3="$settings:" awk '
    { for (k = 1; k <= 3; k++) {
        from = ENVIRON["FROM" k]; to = ENVIRON["TO" k]
        if ((n = index($0, from)) > 0) { $0 = substr($0, 1, n - 1) to substr($0, n + length(from)); break }
      }
      print }' "$@" >&2
}

# Runs one step with its output kept in the work folder and shows what it wrote on stderr; on
# failure also what it wrote on stdout (the compiler's errors), and ends the road with the step's
# exit code.
step() {
  local what=$1
  shift
  "$@" >"$work/$what.out" 2>"$work/$what.err"
  local rc=$?
  if [ $rc -ne 0 ]; then
    show "$work/$what.err" "$work/$what.out"
    echo "$road: $what failed (exit code $rc); its files are in $work" >&2
    exit $rc
  fi
  show "$work/$what.err"
}

echo "$road: compiling $text (qxlc)"
step qxlc "$build/Bin/qxlc" "/M$work/$base"

echo "$road: writing the model's sources (qx30_gen)"
step qx30_gen "$build/Bin/qx30_gen" "$work/$base.qxb" no
if [ ! -f "$work/model.dpr" ]; then
  if [ -n "${QX30_GEN_OPTIONS:-}" ]; then
    fail "qx30_gen wrote no model.dpr: ModelType in $QX30_GEN_OPTIONS does not ask for a model program"
  fi
  fail "qx30_gen wrote no model.dpr"
fi

echo "$road: compiling the model (fpc)"
step fpc "$fpc_model" "$build" "$work"

echo "$road: running the model"
(cd "$work" && step model ./model) || exit $?
cat "$work/model.out"
results=$(sed -n 's/.*; results in //p' "$work/model.out" | tail -n 1)
echo "Results: ${results:-$work/model.csv}"
