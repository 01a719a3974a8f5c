#!/usr/bin/env bash
# The command-line road from a QXL text to simulation results:
#   1. qxlc compiles the text (with its layout file "<name>.pra" beside it, when there is one)
#      into a project database; the warnings the workbench's Check up gives for it go to stderr
#      (qx30_check), and the road goes on;
#   2. qx30_gen writes the model's Pascal sources beside the database;
#   3. Free Pascal compiles them against the run-time units into the program "model";
#   4. the model runs and writes its results file.
# Everything is written into a work folder; the text's own folder is only read.
#
#   demo/qxl_road.sh [-b <build folder>] [-w <work folder>] [-s <settings file>]
#                    [-l <library folders>] <text.qxl>
#   demo/qxl_road.sh -h | --help
#
#   -b  the build tree holding Bin/, Lib/ and Units/ (default: build/ beside demo/)
#   -w  the work folder; created, and refused when it exists and is not empty; an interrupted
#       road empties it again (and removes it when the road made it)
#       (default: <build>/road/<name>-<key>, one per text: the key is drawn from the text's
#       full path, so texts of the same name in different folders do not share it)
#   -s  model settings (EndTime=..., OutputStep=..., Results=...), copied into the work folder
#       as model.ini; without it the model runs with its defaults
#   -l  the folders (separated by ";") that hold the class libraries the text imports besides
#       SysLib (qxlc's /L); the build's Lib is searched after them
#
# Without -w the road builds in a fresh folder beside the work folder and puts it in the work
# folder's place only when the model ran to its end: the results of the last good run stay
# until then. A failed attempt is kept for a look in <work folder>.failed (replacing an older
# one); a good run removes it.
#
# The programs run in batch mode and ignore the user's settings file: the road's own folder
# stands for it, so the build tree's Lib is the system folder and the generator's options are
# its defaults (a model program), unless $QX30_GEN_OPTIONS names an options file.
# Exit code 0 when the model ran to its end; otherwise the failing step's message is shown and
# the road ends with that program's exit code (1 for a refused command line or a missing tool);
# 2 when interrupted (SIGINT), after one line naming the step.
set -uo pipefail

road=qxl_road
usage="usage: $road [-b <build folder>] [-w <work folder>] [-s <settings file>]
                [-l <library folders>] <text.qxl>
       $road -h | --help"

fail() {
  echo "$road: $*" >&2
  exit 1
}

refuse() {
  echo "$road: $*" >&2
  echo "$usage" >&2
  exit 1
}

for arg in "$@"; do
  case $arg in
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    --) break ;;
    --*) refuse "unknown option $arg" ;;
  esac
done

build="$(cd "$(dirname "$0")/.." && pwd)/build"
work=""
settings=""
libraries=""
while getopts ":b:w:s:l:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    s) settings=$OPTARG ;;
    l) libraries=$OPTARG ;;
    :) refuse "option -$OPTARG needs a value" ;;
    *) refuse "unknown option -$OPTARG" ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || refuse "one text to compile expected"
text=$1

# A file argument: a folder is told as one, a name of nothing with `missing`.
need_file() {
  local path=$1 missing=$2
  [ ! -d "$path" ] || fail "$path is a folder"
  [ -f "$path" ] || fail "$path: $missing"
}
need_file "$text" "no such file"
[ -r "$text" ] || fail "$text: cannot be read"
[ -z "$settings" ] || need_file "$settings" "no such settings file"
for program in qxlc qx30_check qx30_gen _mathqxs.so; do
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

# The folder the steps write into: the work folder itself with -w, else a fresh attempt folder.
attempt=""
created=""
given=""
if [ -z "$work" ]; then
  # A name made of safe characters, and a key drawn from the text's full path.
  full="$(cd "$(dirname "$text")" && pwd -P)/$base"
  key=$(printf '%s' "$full" | sha256sum | cut -c1-8)
  work="$build/road/$(printf '%s' "$stem" | tr -c 'A-Za-z0-9_-' '_')-$key"
  mkdir -p -- "$build/road" || fail "$build/road: cannot be created"
  attempt=$(mktemp -d "$work.new.XXXXXX") || fail "$build/road: cannot make a work folder"
  dir=$attempt
else
  if [ -e "$work" ] && [ -n "$(ls -A -- "$work" 2>/dev/null)" ]; then
    fail "$work: the work folder exists and is not empty"
  fi
  made=""
  [ -e "$work" ] || made=yes
  mkdir -p -- "$work" || fail "$work: cannot be created"
  work=$(cd "$work" && pwd)
  dir=$work
  # The folder was new or empty: all it holds on an interruption is the road's own.
  [ -z "$made" ] || created=$work
  given=$work
fi

# What an interruption names; the attempt folder is removed, the last good results stay. A work
# folder named with -w loses what the road put in it (and goes when the road made it), so that
# the next run may use it again.
what="preparing the work folder"
interrupted() {
  trap - INT
  cd / || true
  echo "$road: interrupted while $what" >&2
  [ -z "$attempt" ] || rm -rf -- "$attempt"
  if [ -n "$created" ]; then
    rm -rf -- "$created"
  elif [ -n "$given" ]; then
    find "$given" -mindepth 1 -maxdepth 1 -exec rm -rf -- {} +
  fi
  exit 2
}
trap interrupted INT

cp -- "$text" "$dir/$base" || fail "cannot copy $text into $dir"
[ ! -f "$layout" ] || cp -- "$layout" "$dir/$stem.pra" || fail "cannot copy $layout into $dir"
[ -z "$settings" ] || cp -- "$settings" "$dir/model.ini" || fail "cannot copy $settings into $dir"

export QX_BATCH=1 QX_SYS="$build" QX_CONFIG_HOME="$dir"

# Copies the files to stderr with the work copies of the text, the layout file and the
# settings named as the user gave them.
show() {
  FROM1="$dir/$base:" TO1="$text:" FROM2="$dir/$stem.pra:" TO2="$layout:" \
  FROM3="$dir/model.ini:" TO3="$settings:" awk '
    { for (k = 1; k <= 3; k++) {
        from = ENVIRON["FROM" k]; to = ENVIRON["TO" k]
        if ((n = index($0, from)) > 0) { $0 = substr($0, 1, n - 1) to substr($0, n + length(from)); break }
      }
      print }' "$@" >&2
}

# A failed step: with an attempt folder, it is kept as <work>.failed and the last good results
# stay where they are.
failed_step() {
  local name=$1 rc=$2
  cd / || true
  local kept=$dir
  if [ -n "$attempt" ]; then
    kept="$work.failed"
    rm -rf -- "$kept"
    mv -- "$attempt" "$kept" || kept=$attempt
  fi
  echo "$road: $name failed (exit code $rc); its files are in $kept" >&2
  if [ -n "$attempt" ] && [ -d "$work" ]; then
    echo "$road: the results of the last good run stay in $work" >&2
  fi
  exit "$rc"
}

# Runs one step with its output kept in the step folder and shows what it wrote on stderr; on
# failure also what it wrote on stdout (the compiler's errors), and ends the road with the step's
# exit code.
step() {
  local name=$1
  shift
  "$@" >"$dir/$name.out" 2>"$dir/$name.err"
  local rc=$?
  if [ $rc -ne 0 ]; then
    show "$dir/$name.err" "$dir/$name.out"
    failed_step "$name" "$rc"
  fi
  show "$dir/$name.err"
}

what="compiling $text (qxlc)"
echo "$road: $what"
if [ -n "$libraries" ]; then
  step qxlc "$build/Bin/qxlc" "/M$dir/$base" "/L$libraries"
else
  step qxlc "$build/Bin/qxlc" "/M$dir/$base"
fi

# The warnings Check up gives for the project (likely mistakes that compile: a behaviour no node
# runs, a negative AFTER delay, a chart that never leaves Init) are shown before the run, which
# goes on.
what="checking the project"
"$build/Bin/qx30_check" "$dir/$base.qxb" 2>"$dir/check.err" >/dev/null
sed "s/^/$road: /" "$dir/check.err" >&2

what="writing the model's sources (qx30_gen)"
echo "$road: $what"
step qx30_gen "$build/Bin/qx30_gen" "$dir/$base.qxb" no
if [ ! -f "$dir/model.dpr" ]; then
  if [ -n "${QX30_GEN_OPTIONS:-}" ]; then
    echo "$road: qx30_gen wrote no model.dpr: ModelType in $QX30_GEN_OPTIONS does not ask for a model program" >&2
  else
    echo "$road: qx30_gen wrote no model.dpr" >&2
  fi
  failed_step qx30_gen 1
fi

what="compiling the model (fpc)"
echo "$road: $what"
step fpc "$fpc_model" "$build" "$dir"

what="running the model"
echo "$road: $what"
cd "$dir" || failed_step model 1
step model ./model
cd / || true

# The model ran: the attempt takes the work folder's place.
if [ -n "$attempt" ]; then
  what="replacing the results in $work"
  old=""
  if [ -e "$work" ]; then
    old=$(mktemp -u "$work.old.XXXXXX")
    mv -T -- "$work" "$old" || fail "$work: cannot be replaced; the new results are in $attempt"
  fi
  mv -T -- "$attempt" "$work" || fail "cannot move $attempt to $work"
  attempt=""
  [ -z "$old" ] || rm -rf -- "$old"
  rm -rf -- "$work.failed"
fi
trap - INT

# The model's lines name the folder it ran in: name the work folder instead.
if [ "$dir" != "$work" ]; then
  FROM="$dir/" TO="$work/" awk '
    { from = ENVIRON["FROM"]; to = ENVIRON["TO"]; out = ""
      while ((n = index($0, from)) > 0) { out = out substr($0, 1, n - 1) to; $0 = substr($0, n + length(from)) }
      print out $0 }' "$work/model.out" > "$work/model.out.tmp" && mv -- "$work/model.out.tmp" "$work/model.out"
fi
cat "$work/model.out"
results=$(sed -n 's/.*; results in //p' "$work/model.out" | tail -n 1)
[ -z "$results" ] || [[ "$results" == /* ]] || results="$work/$results"
echo "Results: ${results:-$work/model.csv}"
