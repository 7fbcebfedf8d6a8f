#!/usr/bin/env bash
# Runs one libFuzzer target for a while:  dev/fuzz.sh <target> <seconds> [jobs]
#
# Builds the instrumented binaries (clang++-14, ASan+UBSan) in build/fuzz,
# fuzzes from fuzz/corpus/<target> into a work corpus outside the repository
# ($RUNEFORGE_FUZZ_WORK, default /tmp/runeforge-fuzz/<target>), writes crash
# reproducers to fuzz/regressions/<target>/, and at the end merges into
# fuzz/corpus/<target> only the work inputs that reach new edges, so the
# committed corpus stays small. With jobs > 1, libFuzzer's fork mode runs that
# many workers and keeps going after a crash.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -lt 2 ]]; then
  echo "usage: dev/fuzz.sh <charsmap_fuzz|construct_fuzz|encode_fuzz|json_skip_fuzz|pattern_fuzz|...> <seconds> [jobs]" >&2
  exit 2
fi
target=$1 seconds=$2 jobs=${3:-1}
corpus=fuzz/corpus/$target
regressions=fuzz/regressions/$target
work=${RUNEFORGE_FUZZ_WORK:-/tmp/runeforge-fuzz/$target}
[[ -d $corpus ]] || { echo "no seed corpus $corpus" >&2; exit 2; }

cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRUNEFORGE_DEVELOPER=ON -DRUNEFORGE_PYTHON=OFF -DRUNEFORGE_FUZZ=ON >/dev/null
cmake --build build/fuzz --target "$target"
binary=build/fuzz/fuzz/$target

mkdir -p "$work" "$regressions"
# A target may have a dictionary of its own (fuzz/pattern.dict for pattern_fuzz).
dictionary=fuzz/${target%_fuzz}.dict
[[ -f $dictionary ]] || dictionary=fuzz/json.dict
options=(-dict="$dictionary" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048
         -artifact_prefix="$regressions/" -print_final_stats=1)
if [[ $jobs -gt 1 ]]; then
  options+=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
"$binary" "${options[@]}" "$work" "$corpus" || status=$?

# Edges only (no hit counters) and a greedy set cover: few files join the corpus.
"$binary" -set_cover_merge=1 -use_counters=0 -max_len=4096 "$corpus" "$work" 2>&1 \
  | grep -E 'MERGE-OUTER: [0-9]+ new files' || true
echo "fuzz.sh: $target exited with $status; reproducers (if any) in $regressions/" >&2
exit "$status"
