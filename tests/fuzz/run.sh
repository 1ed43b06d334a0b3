#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for FUZZ_SECONDS (default 60) each, from its seed
# corpus in tests/fuzz/corpus/<name>. Stops at the first finding and names the reproducer.
#   tests/fuzz/run.sh <build folder> [target names...]
# A target's source may declare its reader's size limit ("// fuzz-cap: <bytes>"): a file
# one byte past it is run once before fuzzing, as the corpus keeps only small files.
# While fuzzing, any single allocation above FUZZ_MALLOC_LIMIT_MB (default 16) is a finding:
# the inputs are a few kB, so a reader that takes a block by its cap instead of by what it
# reads shows at once. A reader whose largest legal input needs more names its own limit
# ("// fuzz-malloc-limit-mb: <MB>").
set -uo pipefail

build=${1:?build folder}
shift
seconds=${FUZZ_SECONDS:-60}
malloc_limit=${FUZZ_MALLOC_LIMIT_MB:-16}
here=$(cd "$(dirname "$0")" && pwd)
work="$build/fuzz-work"
mkdir -p "$work"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$here"/fuzz_*.cpp; do
    n=$(basename "$src" .cpp)
    targets+=("${n#fuzz_}")
  done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

for name in "${targets[@]}"; do
  bin="$build/tests/fuzz/fuzz_$name"
  if [ ! -x "$bin" ]; then
    echo "fuzz: $bin is not built" >&2
    exit 2
  fi
  seeds="$here/corpus/$name"
  corpus="$work/$name/corpus"       # grows while fuzzing; the seeds stay as they are
  artifacts="$work/$name/"
  mkdir -p "$corpus"
  log="$work/$name/log.txt"

  cap=$(sed -n 's|^// fuzz-cap: \([0-9][0-9]*\)$|\1|p' "$here/fuzz_$name.cpp" | head -1)
  if [ -n "$cap" ]; then
    big="$work/$name/over-cap"
    # The first seed byte kept (it picks the reader in some targets), then cap + 1 spaces.
    { head -c 1 "$(ls "$seeds"/* | head -1)"; head -c "$((cap + 1))" /dev/zero | tr '\0' ' '; } > "$big"
    if ! "$bin" -artifact_prefix="$artifacts" "$big" > "$log" 2>&1; then
      echo "fuzz: $name failed on a file past its size limit: $big (log: $log)" >&2
      exit 1
    fi
    rm -f "$big"
  fi

  limit=$(sed -n 's|^// fuzz-malloc-limit-mb: \([0-9][0-9]*\)$|\1|p' "$here/fuzz_$name.cpp" | head -1)
  echo "fuzz: $name for ${seconds} s"
  if ! "$bin" -max_total_time="$seconds" -timeout=25 -malloc_limit_mb="${limit:-$malloc_limit}" -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$corpus" "$seeds" > "$log" 2>&1; then
    tail -n 40 "$log" >&2
    repro=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    echo "fuzz: $name found a fault; reproducer: ${repro:-see $log}" >&2
    echo "fuzz: replay with $bin ${repro:-<file>}" >&2
    exit 1
  fi
  grep -E "^stat::number_of_executed_units" "$log" | sed "s/^/fuzz: $name /"
done
echo "fuzz: no finding"
