#!/usr/bin/env bash
# Runs every benchmark of bench/ (each bench_*.cpp is one program of the
# build folder; one that was not built is named in the table), then prints
# one table of the rows they reported (work, size, ours and the peer in
# microseconds per item, the median and spread of the paired ratios
# ours/peer; below 1 ours is faster) and keeps it in BUILD/bench/table.txt.
#   bench/run-all.sh BUILD [name-filter]
set -euo pipefail
build=$1
filter=${2:-}
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
export VARN_BENCH_TABLE=$rows
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
sources=$(cd "$(dirname "$0")" && pwd)
failed=()
missing=()
for source in "$sources"/bench_*.cpp; do
  name=$(basename "$source" .cpp)
  if [ -n "$filter" ] && [[ "$name" != *"$filter"* ]]; then continue; fi
  program="$build/bench/$name"
  if [ ! -x "$program" ]; then
    missing+=("$name")
    continue
  fi
  echo "== $name"
  "$program" || failed+=("$name")
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
table="$build/bench/table.txt"
{
  echo "VARN benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors;" \
       "load average before $load_before, after $load_after"
  echo "ratio = our time / the peer's time, paired per repetition (below 1: ours is faster)"
  awk -F'\t' 'BEGIN { printf "%-38s %6s %12s %12s %8s %8s %8s\n", "work", "size", "ours us/it",
                      "peer us/it", "ratio", "min", "max" }
              { printf "%-38s %6s %12s %12s %8s %8s %8s\n", $1, $2, $3, $4, $5, $6, $7 }' "$rows"
  if [ ${#failed[@]} -gt 0 ]; then echo "failed: ${failed[*]}"; fi
  if [ ${#missing[@]} -gt 0 ]; then echo "not built: ${missing[*]}"; fi
} > "$table"
echo
cat "$table"
[ ${#failed[@]} -eq 0 ]
