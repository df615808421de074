#!/usr/bin/env bash
# Runs every benchmark program of a build folder: bench/run-all.sh BUILD [name-filter]
set -euo pipefail
build=$1
filter=${2:-}
for program in "$build"/bench/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  if [ -n "$filter" ] && [[ "$name" != *"$filter"* ]]; then continue; fi
  echo "== $name"
  "$program"
done
