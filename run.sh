#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the road from the sample text
# demo/bouncing.qxl to its simulation results (demo/qxl_road.sh; arguments go to the road).
cd "$(dirname "$0")"
source scripts/setup.sh
qx_install_missing
qx_build build
[ $# -gt 0 ] || set -- demo/bouncing.qxl
exec demo/qxl_road.sh -b build "$@"
