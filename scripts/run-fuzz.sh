#!/usr/bin/env bash
# run-fuzz.sh FUZZER CORPUS_DIR WORK_DIR SECONDS
# A short fuzz run over a copy of the checked-in corpus, so new inputs never land in the source tree.
set -euo pipefail
fuzzer=$1 corpus=$2 work=$3 seconds=$4
rm -rf "$work" && mkdir -p "$work"
if [ -d "$corpus" ]; then cp -r "$corpus"/. "$work"/; fi
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work"
