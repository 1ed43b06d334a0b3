#!/usr/bin/env bash
# Build figures of a commit, measured as a newcomer meets them: a fresh clone in a temporary
# folder, built with an empty compiler cache (what `make test` builds), then a second clone in
# another folder built against that cache, and optionally the whole test run.
#
#   scripts/build-figures.sh [--cores LIST] [--jobs N] [--tests N] [--keep] [REV]
#   scripts/build-figures.sh --report BUILD_DIR
#
#   --cores LIST   run every step under `taskset -c LIST` (for example 0,1 for a 2-core machine);
#                  the build and test parallelism is the number of cores in LIST
#   --jobs N       build and test parallelism N instead (on a machine shared with other builds)
#   --tests N      after the builds, run the whole test suite N times in the first clone
#   --keep         keep the temporary folder (its path is printed)
#   REV            the commit to measure (default HEAD of this checkout)
#   --report DIR   only print the step figures of the last build in DIR and the compiler
#                  cache's statistics (CI's log, after `make test`)
#
# Prints: configure and build wall time, CPU minutes (user + system) of the cold build, the ten
# heaviest compile steps, precompiled-header and link steps, the second clone's cache hit rate
# and build time, and each test run's wall time with its result; at the end, together: the cold
# build's CPU minutes, the second clone's CPU minutes and hit rate, and (with --tests) the wall
# time of a cold `make test` (configure, build, first test run) and how many test runs passed.
set -euo pipefail

cores=""
jobs=""
report=""
test_runs=0
keep=0
rev=HEAD
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --tests) test_runs="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --report) report="$2"; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) rev="$1"; shift ;;
  esac
done

say() { printf '%s\n' "$*"; }

# steps <ninja log>: the heaviest compile steps, precompiled headers and links of a build.
steps() {
  python3 - "$1" <<'EOF'
import sys
rows = {}
for line in open(sys.argv[1]):
    if line.startswith('#'):
        continue
    start, end, _, target, _ = line.rstrip('\n').split('\t')
    rows[target] = (int(end) - int(start)) / 1000.0
compiles = {t: s for t, s in rows.items() if t.endswith('.o')}
pch = {t: s for t, s in rows.items() if t.endswith('.gch')}
links = {t: s for t, s in rows.items() if not t.endswith(('.o', '.gch')) and '/' in t
         and not t.endswith(('.cpp', '.h', '.hxx', '.cxx', 'timestamp', '.stamp'))}
def show(title, d, n=None):
    items = sorted(d.items(), key=lambda x: -x[1])
    print(f'{title}: {len(d)} steps, {sum(d.values()) / 60:.1f} min summed')
    for t, s in items[:n]:
        print(f'  {s:6.1f} s  {t}')
show('ten heaviest compile steps (of all compiles)', compiles, 10)
show('precompiled headers', pch)
show('ten slowest link steps (of all links)', links, 10)
EOF
}

if [ -n "$report" ]; then
  steps "$report/.ninja_log"
  ccache --show-stats 2>/dev/null || true
  exit 0
fi

repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse "$rev")
work=$(mktemp -d /tmp/cv-figures.XXXXXX)
if [ "$keep" = 0 ]; then trap 'rm -rf "$work"' EXIT; fi

pin=()
if [ -n "$cores" ]; then pin=(taskset -c "$cores"); fi
if [ -z "$jobs" ]; then jobs=$("${pin[@]}" nproc); fi

export CCACHE_DIR="$work/ccache" CCACHE_MAXSIZE=20G
mkdir -p "$CCACHE_DIR"
say "commit $commit, ${jobs} jobs${cores:+ on cores $cores}, work folder $work"

# clone <folder>: a fresh clone of the commit.
clone() {
  git clone -q --no-hardlinks "$repo" "$1"
  git -C "$1" checkout -q "$commit"
}

# timed <label> <command...>: runs the command and prints its wall time and the CPU time of
# the command and all its children (on the script's own output, also where the command's output
# goes to a log).
exec 3>&1
timed() {
  local label="$1"; shift
  local out="$work/time.$$" rc=0
  /usr/bin/time -o "$out" -f '%e %U %S' "$@" || rc=$?
  read -r wall user sys < <(tail -n 1 "$out")
  printf '%-28s wall %7.1f s (%5.1f min)   CPU %6.1f min (user %.1f, system %.1f)\n' "$label" "$wall" \
    "$(echo "$wall / 60" | bc -l)" "$(echo "($user + $sys) / 60" | bc -l)" "$(echo "$user / 60" | bc -l)" \
    "$(echo "$sys / 60" | bc -l)" >&3
  printf '%s\t%s\t%s\n' "$label" "$wall" "$(echo "($user + $sys) / 60" | bc -l)" >>"$work/figures"
  return $rc
}

# figure <label> <column>: a figure of a timed step, 2 its wall seconds, 3 its CPU minutes.
figure() { awk -F'\t' -v l="$1" -v c="$2" '$1==l{v=$c} END{print v+0}' "$work/figures"; }

# build <folder> <label>: configures and builds what `make test` builds.
build() {
  local dir="$1" label="$2"
  timed "$label: configure" "${pin[@]}" cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"$work/configure.log" 2>&1
  timed "$label: build" "${pin[@]}" cmake --build "$dir/build" -j "$jobs" >"$work/build-${label%% *}.log" 2>&1 || {
    tail -n 40 "$work/build-${label%% *}.log"; exit 1; }
}

# hits: the cache's hit rate since the last zeroing.
hits() {
  ccache --print-stats | awk -F'\t' '
    $1=="direct_cache_hit"||$1=="preprocessed_cache_hit"{h+=$2}
    $1=="cache_miss"{m+=$2}
    END{t=h+m; printf "cacheable compiles %d, from the cache %d, missed %d: %.1f %% hits\n", t, h, m, (t?100*h/t:0)}' |
    tee "$work/hits"
}

clone "$work/first"
ccache -z >/dev/null
build "$work/first" "cold (empty cache)"
steps "$work/first/build/.ninja_log"
say "cold clone's $(hits)"

clone "$work/second-folder/elsewhere"
ccache -z >/dev/null
build "$work/second-folder/elsewhere" "second clone"
say "second clone's $(hits)"

# The test runs as `make test` runs them (the commit's scripts/run-tests.sh; ctest with one
# test a core where a commit has none).
passed=0
for i in $(seq 1 "$test_runs"); do
  log="$work/test-$i.log"
  if [ -f "$work/first/scripts/run-tests.sh" ]; then
    run=(bash "$work/first/scripts/run-tests.sh" --cores "$jobs" "$work/first/build")
  else
    run=(env -C "$work/first/build" QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j "$jobs")
  fi
  timed "test run $i" "${pin[@]}" "${run[@]}" >"$log" 2>&1 && passed=$((passed + 1)) || true
  grep -E 'tests passed|tests failed' "$log" || true
  grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess|Exception)' "$log" || true
done

# The figures of the first rows of the build's targets, together.
say ""
say "figures of ${commit:0:12} (${jobs} jobs${cores:+ on cores $cores}):"
printf '  cold build of what make test builds, fresh clone, empty cache: %.1f CPU min (wall %.1f min)\n' \
  "$(figure "cold (empty cache): build" 3)" "$(echo "$(figure "cold (empty cache): build" 2) / 60" | bc -l)"
printf '  second clone in another folder, built right after: %.1f CPU min, %s\n' \
  "$(figure "second clone: build" 3)" "$(grep -o '[0-9.]* % hits' "$work/hits")"
if [ "$test_runs" -gt 0 ]; then
  cold=$(echo "$(figure "cold (empty cache): configure" 2) + $(figure "cold (empty cache): build" 2) + \
    $(figure "test run 1" 2)" | bc -l)
  printf '  cold make test (configure, build, first test run): wall %.1f min; test runs passed: %d of %d\n' \
    "$(echo "$cold / 60" | bc -l)" "$passed" "$test_runs"
fi
