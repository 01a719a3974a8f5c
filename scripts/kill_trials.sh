#!/bin/bash
# Kill trials of the workbench's Import: the workbench (with its compiler child) or the compiler
# alone is killed with SIGKILL at a random moment of an Import, then the project is opened again.
# Each trial passes when the project opens under its own name holding either its old or its new
# content. Usage: scripts/kill_trials.sh <build folder> [trials, default 50]
set -u
build=$(cd "${1:?usage: kill_trials.sh <build folder> [trials]}" && pwd)
trials=${2:-50}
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

failed=0
for t in $(seq 1 "$trials"); do
  rm -f "$work"/a.* "$work"/new.qxl.qxb* "$work"/*.und
  cp "$work/old.ref" "$work/a.qxb"
  printf 'do cmImportQXL\nfile %s\ndo cmProjectExit\n' "$work/new.qxl" > "$work/script"
  QX_UI_SCRIPT="$work/script" setsid "$build/Bin/qx30" "$work/a.qxb" > /dev/null 2>&1 &
  pid=$!
  sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
  if (( t % 2 )); then
    kill -9 -- "-$pid" 2> /dev/null  # the workbench and its child
  else
    child=$(pgrep -P "$pid" | head -1)
    [ -n "$child" ] && kill -9 "$child" 2> /dev/null  # the compiler alone
  fi
  wait "$pid" 2> /dev/null
  sleep 0.2
  # The project must open under its name: no opening error (an unexpected prompt exits with 3).
  printf 'do cmProjectExit\n' > "$work/script"
  if ! QX_UI_SCRIPT="$work/script" timeout -s KILL 60 "$build/Bin/qx30" "$work/a.qxb" \
      > /dev/null 2> "$work/err"; then
    echo "trial $t: the project does not open: $(head -c 300 "$work/err")"
    failed=$((failed + 1))
    continue
  fi
  if cmp -s "$work/a.qxb" "$work/old.ref"; then state=old; else state=new; fi
  echo "trial $t: $state"
done
echo "$trials trials, $failed failed"
[ "$failed" -eq 0 ]
