#!/usr/bin/env bash
# The full-size load run of the server program: 100 clients connected at
# once, each running 1,000 queries, all answers checked, while a trickling,
# a silent and a garbage-sending client wait on their own deadlines. (The
# test run does the same with 100 queries per client.)
#   bench/server_load.sh [BUILD] [CLIENTS] [QUERIES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-bench}
clients=${2:-100}
queries=${3:-1000}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 "$top/server/tests/program_test.py" load "$build" "$top" "$scratch" --clients "$clients" --queries "$queries"
