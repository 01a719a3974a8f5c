#!/usr/bin/env bash
# Installs what is missing, builds what the main job runs (not the tests nor the benchmarks),
# and runs the main job: the road from a QXL text to its simulation results (demo/qxl_road.sh;
# arguments go to the road, and paths in them are taken from the folder run.sh is called in).
# Without arguments the text is the sample demo/bouncing.qxl.
root="$(cd "$(dirname "$0")" && pwd)"
case "${1:-}" in
  -h | --help) exec "$root/demo/qxl_road.sh" --help ;;
esac
source "$root/scripts/setup.sh"
qx_install_missing
(cd "$root" && qx_build_road build)
[ $# -gt 0 ] || set -- "$root/demo/bouncing.qxl"
exec "$root/demo/qxl_road.sh" -b "$root/build" "$@"
