#!/usr/bin/env bash
# Static checks over the product code: clang-tidy with the project's .clang-tidy (every warning an
# error), and no manual delete outside the Qt-free export boundary.
#   scripts/lint.sh [BUILD_DIR]        (default: build; configured here when it has no compile database)
# Exits non-zero on any finding. Runs two files at a time (LINT_JOBS to change).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
jobs=${LINT_JOBS:-2}
product=(platform common gui plugin report dbsetup picklist tools)

if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi
# Generated headers (moc, ui) must exist for the sources that include them.
cmake --build "$build" -j"$jobs" --target all >/dev/null

status=0

# Ownership lives in the types: std::unique_ptr or a Qt parent, never a bare delete.
if deletes=$(grep -rnE '(^|[^_[:alnum:]])delete[[:space:]]+[^;]' --include='*.cpp' --include='*.h' "${product[@]}" \
               | grep -vE '//.*delete|= delete'); then
  echo "$deletes" | sed 's/$/  [manual delete: use std::unique_ptr or a Qt parent]/'
  status=1
fi

# The product sources the compile database knows (not tests, benchmarks, fuzzers or generated code).
mapfile -t files < <(python3 - "$build/compile_commands.json" "$PWD" "${product[@]}" <<'PY'
import json, os, sys
database, root, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
seen = set()
for entry in json.load(open(database)):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path.split(os.sep)[0] in folders and path not in seen:
        seen.add(path)
        print(path)
PY
)

if ! printf '%s\n' "${files[@]}" | xargs -P"$jobs" -n4 clang-tidy -p "$build" --quiet 2>/dev/null; then
  status=1
fi

if [ "$status" -eq 0 ]; then
  echo "lint: clean (${#files[@]} files)"
fi
exit "$status"
