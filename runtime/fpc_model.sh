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
# <model folder>/units, emptied first: a unit compiled by an earlier build is never linked, even
# when its source was rewritten with the same time stamp. Only the compiler's errors are shown,
# and kept in <model folder>/dcc.log; the exit code is the compiler's (the first failing one's).
#
# A model whose classes the generator wrote into group units (a unit line
# "unit <name>; // <first class> .. <last class> (<n> classes)") is compiled a unit at a time,
# each in a compiler process of its own and in the order of the uses lists, as many at once as
# there are processors (nproc) where the lists allow it: one process compiling everything holds
# every unit in its symbol tables, and its time per unit grows with the units it holds. A unit
# whose run-time units are not compiled yet runs alone (it compiles them into
# <model folder>/units), and the project file comes last, alone; every other unit finds the units
# it uses there, compiled by this run. The messages of each process are added to dcc.log as it
# ends. Other models are compiled by one process, the project file naming the rest.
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
rm -rf "$dir/units" && mkdir -p "$dir/units" || exit 1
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
compile=(fpc -Mdelphi -CF64 -XX -v0 -ve "-Fu$units" -FUunits "${link[@]}")

# The unit names a Pascal source's uses lists name, one a line, as written; comments and strings
# are left out.
uses_of() {
  awk -v q="'" '
    function take(text,   n, k, t, tok) {
      gsub(/[,;]/, " & ", text)
      n = split(text, tok, /[ \t\r]+/)
      for (k = 1; k <= n; k++) {
        t = tolower(tok[k])
        if (t == "" || t == "," || t == "in") continue
        if (!inuses) { if (t == "uses") inuses = 1; continue }
        if (t == ";") inuses = 0; else print tok[k]
      }
    }
    { line = $0; out = ""
      while (line != "") {
        if (comment) {
          p = index(line, comment == 1 ? "}" : "*)")
          line = p ? substr(line, p + comment) : ""
          if (p) comment = 0
          continue
        }
        if (!match(line, "[{" q "]|[(][*]|//")) { out = out line; break }
        out = out substr(line, 1, RSTART - 1) " "
        mark = substr(line, RSTART, RLENGTH); line = substr(line, RSTART + RLENGTH)
        if (mark == "{") comment = 1
        else if (mark == "(*") comment = 2
        else if (mark == "//") line = ""
        else { p = index(line, q); line = p ? substr(line, p + 1) : "" }
      }
      if (inuses || tolower(out) ~ /uses/) take(out)
    }' "$1"
}

# The source in the model folder of unit $1 (the name as written, else in lower case) in `found`;
# empty for a unit found elsewhere.
local_source() {
  found=""
  if [ -f "$1.pas" ]; then found="$1.pas"; elif [ -f "${1,,}.pas" ]; then found="${1,,}.pas"; fi
}

# The model's own units, from the project file along the uses lists: their sources in `sources`,
# the model units each one uses in `needs`, the other units it names in `others`; `grouped` when
# one of them is a group unit.
group_line='^unit [A-Za-z0-9_]+; // .* \.\. .* \([0-9]+ classes\)'
declare -A needs=() others=() seen=()
sources=("$project")
seen[$project]=1
grouped=""
for ((k = 0; k < ${#sources[@]}; k++)) do
  src=${sources[k]}
  needs[$src]=""
  others[$src]=""
  if [ "$src" != "$project" ] && head -n 1 "$src" | grep -qiE "$group_line"; then grouped=yes; fi
  while read -r name; do
    local_source "$name"
    used=$found
    if [ -z "$used" ]; then
      others[$src]+=" $name"
      continue
    fi
    needs[$src]+=" $used"
    [ -n "${seen[$used]:-}" ] || { seen[$used]=1; sources+=("$used"); }
  done < <(uses_of "$src")
done

# The order of the model's units: each after the units it uses, the project file last. A cycle
# among them (a uses list of an implementation part may close one) leaves the order empty.
order=()
if [ -n "$grouped" ]; then
  declare -A placed=()
  progress=yes
  while [ -n "$progress" ] && [ ${#order[@]} -lt $((${#sources[@]} - 1)) ]; do
    progress=""
    for src in "${sources[@]}"; do
      [ "$src" != "$project" ] && [ -z "${placed[$src]:-}" ] || continue
      ready=yes
      for used in ${needs[$src]}; do [ -n "${placed[$used]:-}" ] || { ready=""; break; }; done
      [ -n "$ready" ] || continue
      order+=("$src")
      placed[$src]=1
      progress=yes
    done
  done
  [ ${#order[@]} -eq $((${#sources[@]} - 1)) ] || order=()
fi

if [ ${#order[@]} -eq 0 ]; then
  "${compile[@]}" "$project" 2>&1 | tee dcc.log
  exit "${PIPESTATUS[0]}"
fi
order+=("$project")
# Compiled with a library in one process, units become position-independent code; compiled
# apart, they are told so.
pic=()
! grep -qiE '^[[:space:]]*library[[:space:]]' "$project" || pic=(-Cg)

# True when every run-time unit that `src` names was compiled by a process that has ended.
runtime_ready() {
  local name
  for name in ${others[$1]}; do
    if [ -f "$units/${name,,}.pas" ] && [ ! -f "units/${name,,}.ppu" ]; then return 1; fi
  done
  return 0
}

# The messages of a process that ended, added to dcc.log and shown; the compiler's banner only
# once.
banner=""
report() {
  if [ -z "$banner" ]; then
    tee -a dcc.log <"$1"
    banner=yes
  else
    grep -v -e '^Free Pascal Compiler version ' -e '^Copyright (c) ' "$1" | tee -a dcc.log
  fi
  rm -f "$1"
}

: >dcc.log || exit 1
processors=$(nproc 2>/dev/null || echo 1)
[ "$processors" -ge 1 ] 2>/dev/null || processors=1
declare -A state=() job=()
running=0
alone=""
failure=0
stop_all() {
  local pid
  for pid in "${!job[@]}"; do kill "$pid" 2>/dev/null; done
  wait
  exit "$1"
}
trap 'stop_all 130' INT
trap 'stop_all 143' TERM
while :; do
  if [ "$failure" -eq 0 ] && [ -z "$alone" ]; then
    for src in "${order[@]}"; do
      [ -z "${state[$src]:-}" ] || continue
      ready=yes
      for used in ${needs[$src]}; do [ "${state[$used]:-}" = done ] || { ready=""; break; }; done
      [ -n "$ready" ] || continue
      solo=""
      if [ "$src" = "$project" ] || ! runtime_ready "$src"; then solo=yes; fi
      if [ -n "$solo" ] && [ "$running" -gt 0 ]; then continue; fi
      "${compile[@]}" "${pic[@]}" "$src" >"units/${src%.*}.log" 2>&1 &
      job[$!]=$src
      state[$src]=running
      running=$((running + 1))
      if [ -n "$solo" ]; then alone=yes; break; fi
      [ "$running" -lt "$processors" ] || break
    done
  fi
  [ "$running" -gt 0 ] || break
  ended=""
  wait -n -p ended
  code=$?
  [ -n "$ended" ] && [ -n "${job[$ended]:-}" ] || continue
  src=${job[$ended]}
  unset "job[$ended]"
  running=$((running - 1))
  alone=""
  state[$src]=done
  report "units/${src%.*}.log"
  [ "$code" -eq 0 ] || [ "$failure" -ne 0 ] || failure=$code
done
trap - INT TERM
[ "$failure" -ne 0 ] && exit "$failure"
[ "${state[$project]:-}" = done ] || exit 1
exit 0
