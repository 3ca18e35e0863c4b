#!/bin/sh
# Builds the benchmarks and runs them, then prints a table of their results.
# Usage: bench/run.sh [name...]   (default: every bench_* program)
# Arguments for bench_install can be given in BENCH_INSTALL_ARGS, e.g.
#   BENCH_INSTALL_ARGS="--size 64 --rounds 4" bench/run.sh bench_install
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default

names=${*:-$(cd build/bench && ls bench_* 2>/dev/null | grep -v '_autogen$' || true)}
results=$(mktemp)
output=$(mktemp)
trap 'rm -f "$results" "$output"' EXIT

for name in $names; do
    echo "== $name"
    case $name in
        bench_install) args=${BENCH_INSTALL_ARGS:---dir $root/build} ;;
        *) args= ;;
    esac
    # shellcheck disable=SC2086
    "build/bench/$name" $args | tee "$output"
    grep '^RESULT ' "$output" >>"$results" || true
done

echo
printf '%-20s %10s %10s %s\n' benchmark result target verdict
while read -r _ name value target; do
    verdict=$(awk -v v="$value" -v t="$target" 'BEGIN { print (v <= t) ? "ok" : "above target" }')
    printf '%-20s %10s %10s %s\n' "$name" "$value" "$target" "$verdict"
done <"$results"
