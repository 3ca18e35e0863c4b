#!/usr/bin/env bash
# Runs one libFuzzer target over its seed corpus, then on new inputs for a
# bounded time, and prints what it did. A property that fails or a crash
# makes it fail, with the seed to run it again and the input that did it.
#
#   tools/run-fuzzer.sh FUZZER SEED_CORPUS WORK_FOLDER
#
# TALTROVE_FUZZ_SECONDS: how long (default 60); TALTROVE_FUZZ_SEED: the
# seed (default: a random one, printed). New inputs the fuzzer finds go to
# WORK_FOLDER/corpus, never into the seed corpus in the source tree.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 FUZZER SEED_CORPUS WORK_FOLDER" >&2; exit 2; }
fuzzer=$1 seeds=$2 work=$3
name=$(basename "$fuzzer")
seconds=${TALTROVE_FUZZ_SECONDS:-60}
seed=${TALTROVE_FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
[ "$seed" != 0 ] || seed=1 # 0 would tell libFuzzer to pick one itself
[ -d "$seeds" ] || { echo "$name: no seed corpus at $seeds" >&2; exit 1; }
mkdir -p "$work/corpus" "$work/crashes"
log=$work/last-run.log

echo "$name: seed $seed, $seconds s; to run it again: TALTROVE_FUZZ_SEED=$seed TALTROVE_FUZZ_SECONDS=$seconds $0 $*"
status=0
"$fuzzer" -seed="$seed" -max_total_time="$seconds" -max_len=8192 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$work/crashes/" "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
echo "$name: ${runs:-?} executions, ${rate:-?} per second, $(ls "$work/corpus" | wc -l) inputs in $work/corpus"
if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "$name FAILED (status $status) with seed $seed; the input is in $work/crashes/." \
        "Once the fault is fixed, add it to $seeds and a row to the ordinary tests." >&2
fi
exit "$status"
