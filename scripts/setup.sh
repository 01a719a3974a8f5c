# Shared by run.sh and test.sh: install what is missing, configure and build.
# Usage: source scripts/setup.sh, then qx_install_missing, and qx_build <build-dir> [extra cmake
# args...] for everything, or qx_build_road <build-dir> for what the main job runs. Builds use
# $CMAKE_BUILD_PARALLEL_LEVEL jobs when it is set, else one per processor.
set -euo pipefail

QX_PACKAGES=(cmake ninja-build g++ pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
             fp-compiler fp-units-rtl
             libblas-dev liblapack-dev libsqlite3-dev qt6-base-dev qt6-svg-dev
             libsundials-dev)

# What the road from a text to its results runs: the compiler, the generator (each with the
# libraries it links), the system's data files in Lib (the template and the system library),
# the run-time units and the numerical library. The workbench's target joins this list once
# run.sh opens it.
QX_ROAD_TARGETS=(qxlc qx30_gen instdata qx_runtime_units _mathqxs)

qx_install_missing() {
  local missing=()
  for p in "${QX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
  fi
}

qx_configure() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@"
  else
    cmake "$dir" "$@" >/dev/null
  fi
}

qx_build() {
  local dir=$1; shift
  qx_configure "$dir" "$@"
  cmake --build "$dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
}

qx_build_road() {
  local dir=$1
  qx_configure "$dir"
  cmake --build "$dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${QX_ROAD_TARGETS[@]}"
}
