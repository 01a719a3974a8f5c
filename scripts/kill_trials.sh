#!/bin/bash
# Kill trials of the workbench's roads that put a new base in place of the project: the workbench
# (with its child program) or the child alone is killed with SIGKILL at a random moment, then the
# project is opened again. Each trial passes when the project opens under its own name holding
# either its old or its new content.
#   import:   Import of a QXL text through the compiler qxlc
#   compress: the compression offered at open (more than 500 deleted objects) through storepack
#   convert:  the conversion offered at open (a base of an older schema) through storecopy
#   all:      the three in turn (the default)
# Usage: scripts/kill_trials.sh <build folder> [trials, default 50] [import|compress|convert|all]
set -u
build=$(cd "${1:?usage: kill_trials.sh <build folder> [trials] [road]}" && pwd)
trials=${2:-50}
road=${3:-all}
case "$road" in import|compress|convert|all) ;; *) echo "unknown road $road"; exit 1;; esac
writer="$build/tests/base_writer"
if [ "$road" != import ] && [ ! -x "$writer" ]; then
  echo "$writer is missing: cmake --build $build --target base_writer"; exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cfg" "$work/tmp"
export QX_CONFIG_HOME="$work/cfg" TMPDIR="$work/tmp" QX_SYS="$build" QX_BATCH=1
export QT_QPA_PLATFORM=offscreen
unset DISPLAY

cat > "$work/old.qxl" <<'QXL'
project Old is
  import SysLib;
  constant
    a: double := 1.0;
end Old;
QXL
{
  echo "project Fresh is"
  echo "  import SysLib;"
  echo "  constant"
  for i in $(seq 1 400); do echo "    c$i: double := $i.0;"; done
  echo "end Fresh;"
} > "$work/new.qxl"
(cd "$work" && "$build/Bin/qxlc" /Mold.qxl) || { echo "cannot compile the old project"; exit 1; }
cp "$work/old.qxl.qxb" "$work/old.ref"

# The bases each road starts from: the compiled project as it is, with 501 deleted objects, and
# with a version record of another schema.
cp "$work/old.ref" "$work/many.ref"
cp "$work/old.ref" "$work/older.ref"
if [ "$road" != import ]; then
  "$writer" "$work/many.ref" 501 || { echo "cannot delete objects"; exit 1; }
  "$writer" "$work/older.ref" oldschema || { echo "cannot make an old base"; exit 1; }
fi

failed=0
for t in $(seq 1 "$trials"); do
  this=$road
  if [ "$road" = all ]; then
    roads=(import compress convert)
    this=${roads[$(( (t - 1) % 3 ))]}
  fi
  rm -f "$work"/a.* "$work"/a_xxx.* "$work"/new.qxl.qxb* "$work"/*.und "$work"/*.tmp
  case "$this" in
    import)
      ref="$work/old.ref"
      printf 'do cmImportQXL\nfile %s\ndo cmProjectExit\n' "$work/new.qxl" > "$work/script";;
    compress)
      ref="$work/many.ref"
      printf 'box Yes Confirm\ndo cmProjectExit\n' > "$work/script";;
    convert)
      ref="$work/older.ref"
      printf 'box Yes %s\nbox Ok Successful conversion\ndo cmProjectExit\n' "$work/a.qxb" \
        > "$work/script";;
  esac
  cp "$ref" "$work/a.qxb"
  QX_UI_SCRIPT="$work/script" setsid "$build/Bin/qx30" "$work/a.qxb" > /dev/null 2>&1 &
  pid=$!
  sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
  if (( t % 2 )); then
    kill -9 -- "-$pid" 2> /dev/null  # the workbench and its child
  else
    child=$(pgrep -P "$pid" | head -1)
    [ -n "$child" ] && kill -9 "$child" 2> /dev/null  # the child program alone
  fi
  wait "$pid" 2> /dev/null
  sleep 0.2
  # The project must open under its name: no opening error (an unexpected prompt exits with 3).
  # A base still old is offered its conversion or compression again, which is refused here.
  case "$this" in
    import) printf 'do cmProjectExit\n' > "$work/script";;
    compress) printf 'box No Confirm\ndo cmProjectExit\n' > "$work/script";;
    convert) printf 'box No %s\ndo cmProjectExit\n' "$work/a.qxb" > "$work/script";;
  esac
  if [ ! -f "$work/a.qxb" ] || ! QX_UI_SCRIPT="$work/script" timeout -s KILL 60 \
      "$build/Bin/qx30" "$work/a.qxb" > /dev/null 2> "$work/err"; then
    echo "trial $t ($this): the project does not open: $(head -c 300 "$work/err" 2> /dev/null)"
    failed=$((failed + 1))
    continue
  fi
  if cmp -s "$work/a.qxb" "$ref"; then state=old; else state=new; fi
  echo "trial $t ($this): $state"
done
echo "$trials trials, $failed failed"
[ "$failed" -eq 0 ]
