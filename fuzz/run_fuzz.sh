#!/usr/bin/env bash
# Builds the pair-opening fuzzer with clang in its own build folder and runs it for a
# bounded time over the seed pairs. Exit code 77 (the test is skipped) when clang or its
# fuzzer runtime is missing.
#
#   run_fuzz.sh MAKE_FUZZ_SEEDS BUILD_FOLDER
#
# KORVANE_FUZZ_SECONDS sets the running time (30 seconds unless set).
set -euo pipefail
seeds_tool="$1"
build="$2"
seconds="${KORVANE_FUZZ_SECONDS:-30}"
source_dir="$(cd "$(dirname "$0")" && pwd)"

mkdir -p "$build"
if ! command -v clang++ >/dev/null; then
  echo "clang++ is not installed: fuzzing skipped"
  exit 77
fi
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$build/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address "$build/probe.cpp" -o "$build/probe" 2>/dev/null; then
  echo "clang's fuzzer runtime (libclang-rt) is missing: fuzzing skipped"
  exit 77
fi

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j2

rm -rf "$build/seeds" "$build/found"
mkdir -p "$build/found"
"$seeds_tool" "$build/seeds" 3
# New inputs go to found/, the seeds stay as they are; a crash leaves its input in the
# build folder and fails the run.
"$build/open_pair_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" -print_final_stats=1 "$build/found" "$build/seeds"
