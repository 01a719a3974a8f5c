# Shared by run.sh and test.sh: install what is missing, configure and build.
# Usage: source scripts/setup.sh, then qx_install_missing, and qx_build <build-dir> [extra cmake
# args...] for everything, or qx_build_road <build-dir> for what the main job runs. Builds use
# $CMAKE_BUILD_PARALLEL_LEVEL jobs when it is set, else one per processor.
set -euo pipefail

QX_PACKAGES=(cmake ninja-build g++ pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
             fp-compiler fp-units-rtl
             libblas-dev liblapack-dev libsqlite3-dev qt6-base-dev qt6-svg-dev
             libsundials-dev)

# What the road from a text to its results runs: the compiler, the project check, the generator
# (each with the libraries it links), the system's data files in Lib (the template and the system library),
# the run-time units and the numerical library. The workbench's target joins this list once
# run.sh opens it.
QX_ROAD_TARGETS=(qxlc qx30_check qx30_gen instdata qx_runtime_units _mathqxs)

qx_install_missing() {
  # One query for every package: the check costs a fraction of a second when nothing is missing.
  local missing=() installed
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${QX_PACKAGES[@]}" 2>/dev/null |
              awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }') || true
  for p in "${QX_PACKAGES[@]}"; do
    grep -qx -- "$p" <<<"$installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
  fi
}

# Configures a build folder the first time, or again when options are given; afterwards the
# build itself re-runs CMake when a CMakeLists.txt or a globbed folder changes.
qx_configure() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@"
  elif (($#)); then
    cmake "$dir" "$@" >/dev/null
  fi
}

qx_build() {
  local dir=$1; shift
  qx_configure "$dir" "$@"
  cmake --build "$dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
}

# Builds what the road runs. Nothing of the build is shown when it is up to date: Ninja's check
# of the globbed folders and its "no work to do" are left out, everything else shows as it comes.
qx_build_road() {
  local dir=$1
  qx_configure "$dir"
  cmake --build "$dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${QX_ROAD_TARGETS[@]}" |
    awk '!/Re-checking globbed directories|^ninja: no work to do/ { print; fflush() }'
}
