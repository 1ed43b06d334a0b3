#!/usr/bin/env bash
# The whole test suite of a build, as `make test` runs it.
#
#   scripts/run-tests.sh [--cores N] BUILD_DIR [ctest arguments...]
#
# ctest gets a resource "cpu" of 100 slots a core (N cores, default all this process may use)
# and runs up to four tests a core at a time: each test takes its share of a core
# (tests/schedule.cmake), so the tests that mostly wait on real time run beside those that
# compute without asking the cores for more than they have. The shares were measured on a
# quiet machine: with more than two cores a fifth of every core stays free for what they leave
# out (the display and sound servers' work at busy times, the kernel's), which costs no time
# there; on two it would halve the tests of a whole core that run at once.
set -euo pipefail
cores=$(nproc)
if [ "${1:-}" = --cores ]; then
  cores=$2
  shift 2
fi
build=$(cd "$1" && pwd)
shift
spec="$build/tests/cpu-resources.json"
mkdir -p "$build/tests"
slots=$((cores * 100))
[ "$cores" -le 2 ] || slots=$((cores * 80))
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpu": [{"id": "0", "slots": %d}]}]}\n' \
  "$slots" >"$spec"
cd "$build"
QT_QPA_PLATFORM=offscreen exec ctest --output-on-failure --timeout 600 -j $((cores * 4)) \
  --resource-spec-file "$spec" "$@"
