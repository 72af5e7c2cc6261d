#!/usr/bin/env bash
# Times a whole run of fragsum on a generated log and reports the peak memory.
#   bench/run_benchmark.sh [BUILD_DIR] [LOG_BYTES] [SEED]
# BUILD_DIR defaults to build, LOG_BYTES to 100000000, SEED to 1. The log is
# written with the example configuration's messages into a temporary folder,
# which is removed afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bytes=${2:-100000000}
seed=${3:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$root/examples/fragsum.ini" "$work/"
start=$(date +%s.%N)
"$build/genlog" --seed "$seed" --size "$bytes" -o "$work/qconsole.log"
end=$(date +%s.%N)
printf 'genlog: %s bytes in %.2f s\n' "$(stat -c %s "$work/qconsole.log")" "$(echo "$end - $start" | bc)"

cd "$work"
start=$(date +%s.%N)
if command -v /usr/bin/time >/dev/null 2>&1; then
  /usr/bin/time -f 'fragsum: peak memory %M KiB' "$build/fragsum" >/dev/null
else
  "$build/fragsum" >/dev/null
fi
end=$(date +%s.%N)
printf 'fragsum: %.2f s, %s pages, %s bytes of pages\n' "$(echo "$end - $start" | bc)" \
  "$(ls html | grep -c '\.htm$')" "$(du -sb html | cut -f1)"
