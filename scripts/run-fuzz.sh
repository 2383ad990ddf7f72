#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build folder, each for a while:
#   run-fuzz.sh <build folder> <seconds> <jobs> [<target>...]
# Without targets it runs every one the build lists. Each keeps what it
# learns in <build>/fuzz-corpus/<target>/ (the seed inputs in
# fuzz/corpus/<target>/ are read, never written), its log in
# <build>/fuzz-logs/<target>.log and any crashing input in
# <build>/fuzz-artifacts/. Exits non-zero when a target found a fault.
set -euo pipefail

build=${1:?build folder}
seconds=${2:?seconds per target}
jobs=${3:?targets run at a time}
shift 3

root=$(cd "$(dirname "$0")/.." && pwd)
list="$build/fuzz/targets.txt"
[[ -f "$list" ]] || { echo "no fuzz targets listed in $list; build with -DZS_FUZZ=ON first" >&2; exit 2; }

declare -A dictionary maxlen
all=()
while read -r name dict max; do
  all+=("$name")
  dictionary[$name]=$dict
  maxlen[$name]=$max
done <"$list"
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")

mkdir -p "$build/fuzz-corpus" "$build/fuzz-logs" "$build/fuzz-artifacts"

run_one() {
  local name=$1
  local binary="$build/fuzz/fuzz_$name"
  [[ -x "$binary" ]] || { echo "$name: no such fuzz target" >&2; return 1; }
  local corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$build/fuzz-artifacts/$name-")
  [[ -n "${dictionary[$name]:-}" && "${dictionary[$name]}" != - ]] && args+=(-dict="${dictionary[$name]}")
  [[ -n "${maxlen[$name]:-}" && "${maxlen[$name]}" != - ]] && args+=(-max_len="${maxlen[$name]}")
  if "$binary" "${args[@]}" "$corpus" "$root/fuzz/corpus/$name" >"$build/fuzz-logs/$name.log" 2>&1; then
    echo "$name: no fault in ${seconds}s ($(grep -a -m1 -o 'stat::number_of_executed_units: [0-9]*' "$build/fuzz-logs/$name.log" | grep -o '[0-9]*$') runs)"
  else
    echo "$name: FAULT, see $build/fuzz-logs/$name.log"
    grep -a -E 'ERROR:|SUMMARY:|property broken|Test unit written' "$build/fuzz-logs/$name.log" | head -5 | sed 's/^/    /'
    return 1
  fi
}
export -f run_one
export build seconds root
export SETTINGS
SETTINGS="$(declare -p dictionary); $(declare -p maxlen)"

status=0
printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'eval "$SETTINGS"; run_one "$1"' _ {} || status=1
exit $status
