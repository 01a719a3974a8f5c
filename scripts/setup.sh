# Shared by run.sh and test.sh: install what is missing, configure and build.
# Usage: source scripts/setup.sh [build-dir] [extra cmake args...]
set -euo pipefail

QX_PACKAGES=(cmake ninja-build g++ pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
             fp-compiler fp-units-rtl
             libblas-dev liblapack-dev libsqlite3-dev qt6-base-dev
             libsundials-dev)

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

qx_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@"
  else
    cmake "$dir" "$@" >/dev/null
  fi
  cmake --build "$dir" -j"$(nproc)"
}
