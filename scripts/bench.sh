#!/usr/bin/env bash
# Builds the benchmark program (Release, in build-bench/), generates the registers it
# measures on when they are not there yet (kept in build-bench/bench-data/RECORDS/), runs
# every hot path of the program against its baseline and ends with one line per hot path:
#   BENCH <name> ratio=<program/baseline> goal=<goal> <ok|SLOW>
#
# Usage: scripts/bench.sh [RECORDS] [--scale] [benchmark options...]
#   RECORDS   register size, default 32767
#   --scale   also runs at 32,767 and 100,000 records and adds one "scale_<name>" line per
#             read path: its program time at 100,000 divided by that at 32,767 (linear
#             growth is 3.05, the goal 3.50). Takes about a quarter of an hour more the
#             first time (the 100,000-record registers are generated, some 15 GB).
#   other options go to the benchmark program (--repetitions=N, --no-memory,
#   --benchmark_filter=..., see bench/main.cpp)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"

records=32767
scale=0
extra=()
for arg in "$@"; do
  case "$arg" in
    --scale) scale=1 ;;
    ''|*[!0-9]*) extra+=("$arg") ;;
    *) records="$arg" ;;
  esac
done

if ! pkg-config --exists benchmark 2>/dev/null; then
  "$root/scripts/setup.sh" # installs the missing packages (Google Benchmark among them)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target korvane_bench

# One run at n records; its report goes to bench-data/n/report.txt, its medians to results.txt.
run() {
  local n="$1" data="$build/bench-data/$1"
  mkdir -p "$data"
  echo "=== $n records ==="
  "$build/bench/korvane_bench" --records="$n" --data="$data" --results="$data/results.txt" \
    "${extra[@]}" | tee "$data/report.txt"
}

sizes=("$records")
if ((scale)); then
  for n in 32767 100000; do
    [[ " ${sizes[*]} " == *" $n "* ]] || sizes+=("$n")
  done
fi
for n in "${sizes[@]}"; do
  run "$n"
done

echo
for n in "${sizes[@]}"; do
  echo "At $n records:"
  grep '^BENCH ' "$build/bench-data/$n/report.txt"
done
if ((scale)); then
  echo "From 32767 to 100000 records:"
  awk -v goal=3.50 '
    NR == FNR { small[$1] = $2; next }
    ($1 in small) && ($1 ~ /^(open_reminders|refresh|list_open|field_search|body_search|listing)$/) {
      ratio = sprintf("%.2f", $2 / small[$1])
      printf "BENCH scale_%s ratio=%s goal=%.2f %s\n", $1, ratio, goal, (ratio + 0 <= goal ? "ok" : "SLOW")
    }' "$build/bench-data/32767/results.txt" "$build/bench-data/100000/results.txt"
fi
