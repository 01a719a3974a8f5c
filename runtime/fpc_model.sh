#!/usr/bin/env bash
# Compiles the generated Pascal of a model with Free Pascal against the run-time units:
#
#   runtime/fpc_model.sh <build folder> <model folder> [<project file>]
#
# The project file is model.dpr unless named; qxs_hmod.dpr (the model library) compiles against
# <build>/UnitsHM, any other against <build>/Units. Beside the sources go the empty resource file
# as model.RES (what "{$R *.RES}" asks for) and, when the generator wrote modimage.rc, as
# modimage.res (a model runs without a window, so its icons are not needed), as model.TLB when the
# program names its type library (the project option "IQXSAuto"), and the numerical
# library _mathqxs.so, which the model loads from its own folder. Compiled units go to
# <model folder>/units. Only the compiler's errors are shown, and kept in <model folder>/dcc.log;
# the exit code is the compiler's.
set -uo pipefail

usage() {
  echo "Usage: fpc_model.sh <build folder> <model folder> [<project file>]"
  echo "Compiles the generated Pascal of a model (model.dpr unless named) with Free Pascal."
  echo "  -h, --help  print this text"
  echo "Exit code: the compiler's; 1 when something it needs is missing."
}
for a in "$@"; do
  case $a in
    -h|--help) usage; exit 0 ;;
    -*) echo "fpc_model.sh: unknown switch \"$a\"" >&2; usage >&2; exit 1 ;;
  esac
done
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  usage >&2
  exit 1
fi
build=$1
dir=$2
project=${3:-model.dpr}
units=$build/Units
[ "$project" != "qxs_hmod.dpr" ] || units=$build/UnitsHM

command -v fpc >/dev/null || { echo "fpc_model.sh: Free Pascal (fpc) not found" >&2; exit 1; }
[ -f "$units/empty.res" ] || { echo "fpc_model.sh: $units holds no run-time units" >&2; exit 1; }
[ -f "$build/Bin/_mathqxs.so" ] || { echo "fpc_model.sh: $build/Bin/_mathqxs.so not found" >&2; exit 1; }

cp "$units/empty.res" "$dir/model.RES" || exit 1
# A model program built as an automation server ("{$R *.TLB}") links its type library; this
# platform registers no automation servers, so the type library is the empty resource too.
if grep -qi '^{\$R \*\.TLB}' "$dir/$project" 2>/dev/null; then
  cp "$units/empty.res" "$dir/${project%.*}.TLB" || exit 1
fi
if [ -f "$dir/modimage.rc" ]; then cp "$units/empty.res" "$dir/modimage.res" || exit 1; fi
cp "$build/Bin/_mathqxs.so" "$dir/_mathqxs.so" || exit 1
mkdir -p "$dir/units" || exit 1
units=$(cd "$units" && pwd)
# -CF64: a real constant is a double even where a single would hold it exactly (0.5, 1e10), so
# that 1e10/n is computed in double as the expression language computes it.
# -XX: only the parts of the run-time library and units that the model uses are linked (the
# library comes ready for it, so the compilation takes no longer): a smaller program starts
# faster, which is much of a small model's run.
# The compiler's messages are kept in <model folder>/dcc.log, where the workbench reads them.
# A numerical library built with a sanitizer (the address or the thread sanitizer's build of the
# system) needs the sanitizer's run-time at the head of the program's libraries, where an
# instrumented program has it: loaded later, with the library, it refuses to start. A model is
# then linked with that run-time in front; with an ordinary library nothing is added.
# A program that uses no library of its own is linked by Free Pascal without naming the system's
# loader, and the linker's default loader does not exist here, so the loader is named with it.
deps=$(ldd "$dir/_mathqxs.so" 2>/dev/null)
runtime=$(awk '$1 ~ /^lib(asan|tsan)\.so/ && $3 ~ /^\// { print $3; exit }' <<<"$deps")
loader=$(awk '$1 ~ /\/ld-linux/ { print $1; exit }' <<<"$deps")
link=()
[ -z "$runtime" ] || link=("-k$runtime")
[ -z "$runtime" ] || [ -z "$loader" ] || link+=("-k-dynamic-linker=$loader")
cd "$dir" || exit 1
fpc -Mdelphi -CF64 -XX -v0 -ve "-Fu$units" -FUunits "${link[@]}" "$project" 2>&1 | tee dcc.log
exit "${PIPESTATUS[0]}"
