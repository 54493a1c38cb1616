#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build-fuzz) and runs each for SECONDS (60 by
# default). Each target first replays its regression inputs, then fuzzes a scratch copy of its seed
# corpus and regression inputs, so the tree stays clean. The XML targets spend the second half of
# their time with inputs of up to 1 MiB, seeded with generated documents of the shapes a small corpus
# never reaches (scripts/xml-seeds.py); so does the HTTP reply target, with replies of the hostile
# shapes scaled up (scripts/http-seeds.py --large). An input that runs longer than FUZZ_TIMEOUT seconds (10 by
# default) is a finding like a crash. Prints the executions and the corpus size per target; a
# crashing or slow input is kept in build-fuzz/fuzz-findings/<target>/.
# Exit status: 0 when every target ran clean.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

seconds=${1:-60}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVALISE_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j2 --target fuzzers

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$top/scripts/ubsan.supp"
export QT_QPA_PLATFORM=offscreen

timeout=${FUZZ_TIMEOUT:-10}
case "$timeout" in
  ''|*[!0-9]*|0) echo "fuzz: FUZZ_TIMEOUT must be a whole number of seconds above 0" >&2; exit 2 ;;
esac
large_limit=1048576
# The XML targets and the element their inputs start with.
declare -A xml_roots=([weborder]=Order [report]=reportProject [logmask]=Order)
# Every target that spends half its time at large inputs, and what writes its large seeds into a folder.
declare -A large_seeders=([httpreply]="scripts/http-seeds.py --large @OUT@")
for root_target in "${!xml_roots[@]}"; do
  large_seeders[$root_target]="scripts/xml-seeds.py @OUT@ ${xml_roots[$root_target]}"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings="$top/build-fuzz/fuzz-findings"
failed=()
summary=()
for program in build-fuzz/bin/fuzz_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  name=${name#fuzz_}
  source="fuzz/$name"
  corpus="$scratch/$name/corpus"
  mkdir -p "$corpus" "$findings/$name"
  [ -d "$source/corpus" ] && cp -r "$source/corpus/." "$corpus/"
  regressions=()
  if [ -d "$source/regressions" ]; then
    cp -r "$source/regressions/." "$corpus/"
    for f in "$source/regressions"/*; do [ -f "$f" ] && regressions+=("$f"); done
  fi
  echo "== $name"
  log="$scratch/$name.log"
  status=0
  if [ ${#regressions[@]} -gt 0 ]; then
    "$program" -timeout="$timeout" -artifact_prefix="$findings/$name/" "${regressions[@]}" >"$log" 2>&1 || status=$?
  fi
  small_seconds=$seconds
  if [ -n "${large_seeders[$name]:-}" ]; then
    small_seconds=$(( (seconds + 1) / 2 ))
  fi
  if [ $status -eq 0 ]; then
    "$program" -max_total_time="$small_seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$name/" "$corpus" >>"$log" 2>&1 || status=$?
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  large_executions=""
  if [ $status -eq 0 ] && [ -n "${large_seeders[$name]:-}" ]; then
    generated="$scratch/$name/generated"
    read -r -a seeder <<<"${large_seeders[$name]}"
    seeder=("${seeder[@]/#@OUT@/$generated}")
    python3 "${seeder[@]}"
    large_log="$scratch/$name.large.log"
    "$program" -max_total_time="$(( seconds - small_seconds > 0 ? seconds - small_seconds : 1 ))" \
      -max_len="$large_limit" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$name/" "$corpus" "$generated" >"$large_log" 2>&1 || status=$?
    cat "$large_log" >>"$log"
    large_executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$large_log" | tail -1)
  fi
  size=$(find "$corpus" -type f | wc -l)
  line=$(printf '%-10s executions %-10s corpus %s files' "$name" "${executions:-?}" "$size")
  if [ -n "${large_seeders[$name]:-}" ]; then
    line="$line, up to $large_limit bytes: executions ${large_executions:-?}"
  fi
  if [ $status -ne 0 ]; then
    failed+=("$name")
    line="$line  FAILED (see $findings/$name/)"
    tail -40 "$log" >&2
    cp "$log" "$findings/$name/"
  fi
  echo "$line"
  summary+=("$line")
done

echo "== summary ($seconds s per target, at most $timeout s per input)"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
