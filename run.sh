#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job.
cd "$(dirname "$0")"
source scripts/setup.sh
qx_install_missing
qx_build build
exec build/Bin/qxdemo "${@:-build/demo.qxb}"
