#!/usr/bin/env bash
# Installs what is missing, builds what the main job runs (not the tests nor the benchmarks),
# and runs the main job. With a display and without arguments that is the workbench qx30 on the
# demonstration project build/demo/bouncing.qxb, compiled from demo/bouncing.qxl on first use.
# Either way the class library of the workbench guide, build/demo/Parts.qxb, is compiled from
# demo/parts.qxl on first use.
# Otherwise it is the road from a QXL text to its simulation results (demo/qxl_road.sh;
# arguments go to the road, and paths in them are taken from the folder run.sh is called in);
# without arguments the text is the sample demo/bouncing.qxl.
root="$(cd "$(dirname "$0")" && pwd)"
case "${1:-}" in
  -h | --help)
    cat <<EOF
usage: run.sh [-w <work folder>] [-s <settings file>] [-l <library folders>] <text.qxl>
       run.sh
       run.sh -h | --help

With a text: builds what is missing, then takes the text down the road to its results
(compiled by qxlc, written by qx30_gen, built by Free Pascal, run); paths are taken from the
folder run.sh is called in.
  -w  the work folder; created, and refused when it exists and is not empty
      (default: build/road/<name>-<key>, one per text)
  -s  model settings (EndTime=..., OutputStep=..., Results=...)
  -l  the folders (separated by ";") of the class libraries the text imports
Without arguments: the workbench qx30 on the demonstration project when there is a display,
else the road on demo/bouncing.qxl.
EOF
    exit 0 ;;
esac
source "$root/scripts/setup.sh"
# Until the road starts, an interruption ends here with a line saying so.
trap 'echo "run.sh: interrupted while building the programs" >&2; exit 2' INT
qx_install_missing

# The class library of the workbench guide's library part, build/demo/Parts.qxb from
# demo/parts.qxl, made once in every run; the compiler's messages show only when it fails.
# Two runs at once make it once: the later waits for the earlier's lock on
# build/demo/parts.lock and then finds the library made.
demo_library() {
  local demo="$root/build/demo"
  [ ! -f "$demo/Parts.qxb" ] || return 0
  mkdir -p "$demo" || exit 1
  (
    flock 9 || exit 1
    [ ! -f "$demo/Parts.qxb" ] || exit 0
    cp "$root/demo/parts.qxl" "$demo/" || exit 1
    # The compiler builds in a copy of its own and puts the database in place only on success.
    if ! (cd "$demo" && QX_BATCH=1 QX_SYS="$root/build" QX_CONFIG_HOME="$demo" \
            "$root/build/Bin/qxlc" /Mparts.qxl /PParts.qxb) >"$demo/parts.log" 2>&1; then
      cat "$demo/parts.log" >&2
      echo "run.sh: the class library Parts could not be compiled" >&2
      exit 1
    fi
    rm -f "$demo/parts.log"
  ) 9>"$demo/parts.lock" || exit 1
}

if [ $# -eq 0 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  QX_ROAD_TARGETS+=(qx30)
  (cd "$root" && qx_build_road build)
  demo="$root/build/demo"
  if [ ! -f "$demo/bouncing.qxb" ]; then
    mkdir -p "$demo"
    cp "$root/demo/bouncing.qxl" "$root/demo/bouncing.pra" "$demo/" || exit 1
    # The compiler builds in a copy of its own and puts the database in place only on success.
    (cd "$demo" && QX_BATCH=1 QX_SYS="$root/build" QX_CONFIG_HOME="$demo" \
       "$root/build/Bin/qxlc" /Mbouncing.qxl /Pbouncing.qxb) || {
      echo "run.sh: the demonstration project could not be compiled" >&2
      exit 1
    }
  fi
  demo_library
  exec "$root/build/Bin/qx30" "$demo/bouncing.qxb"
fi

(cd "$root" && qx_build_road build)
demo_library
trap - INT
[ $# -gt 0 ] || set -- "$root/demo/bouncing.qxl"

# The road's output shows as it comes (an interruption is the road's to report: the copy into
# the log ignores it); its lines name the results file and the time simulated to, which the
# closing lines take up.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
set +e
"$root/demo/qxl_road.sh" -b "$root/build" "$@" | tee -i "$log"
rc=${PIPESTATUS[0]}
set -e
[ "$rc" -eq 0 ] || exit "$rc"
results=$(sed -n 's/^Results: //p' "$log" | tail -n 1)
[ -n "$results" ] && [ -f "$results" ] || exit 0
end=$(sed -n 's/^Simulated to t=\([^:]*\):.*/\1/p' "$log" | tail -n 1)
# Quoted as a shell reads them back, for the example command.
text=$(printf '%q' "${!#}")
self=$(printf '%q' "$0")
columns=$(head -n 1 "$results" | awk -F, '{
  n = NF > 6 ? 6 : NF
  for (i = 1; i <= n; i++) printf "%s%s", (i > 1 ? ", " : ""), $i
  if (NF > n) printf ", ... (%d columns)", NF }')
cat <<EOF

What next:
  The results are a CSV file with one row per output time (and two at each event: before and
  after it), no plots; open it in a spreadsheet or a plotting program. Its columns:
    $columns
  that is the time, then each output and state of every instance, as <instance>.<variable>
  (inputs are not written).
  The run went to t=${end:-?}. For another end time or output step, write a settings file and
  pass it with -s, for example:
    printf 'EndTime=20\\nOutputStep=0.05\\n' >my.ini
    $self -s my.ini $text
  How to write a model: $root/docs/language.md
  How to make one in the workbench's windows: $root/docs/workbench.md
  The road's switches: $self --help
EOF
