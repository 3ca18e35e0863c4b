#!/bin/sh
# Builds the benchmarks and runs them, then prints a table of their results.
# Usage: bench/run.sh [name...]   (default: every bench_* program, then startup)
# Arguments for bench_install can be given in BENCH_INSTALL_ARGS, e.g.
#   BENCH_INSTALL_ARGS="--size 64 --rounds 4" bench/run.sh bench_install
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default

programs() {
    for f in build/bench/bench_*; do
        if [ -f "$f" ] && [ -x "$f" ]; then basename "$f"; fi
    done
}
names=${*:-$(programs) startup}
results=$(mktemp)
output=$(mktemp)
trap 'rm -f "$results" "$output"' EXIT

# Startup: the wizard against the least Qt program showing the same kind of
# window, alternating, under a private X server without a window manager.
# Needs xvfb and libx11-dev (for startup_probe).
startup() {
    [ -x build/bench/startup_probe ] || { echo "startup_probe not built (libx11-dev missing?)"; return; }
    display=:${BENCH_DISPLAY:-87}
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    sleep 1
    DISPLAY=$display QT_QPA_PLATFORM=xcb build/bench/startup_probe "${BENCH_STARTUP_ROUNDS:-21}" 300 \
        build/bin/taltrove build/bench/baseline_startup | tee "$output"
    kill "$xvfb" 2>/dev/null || true
    awk '/^median/ { ms[$2] = $3; kib[$2] = $5 }
         END {
             a = "build/bin/taltrove"; b = "build/bench/baseline_startup"
             printf "RESULT startup_time_ratio %.3f 1.10\n", ms[a] / ms[b]
             printf "RESULT startup_memory_ratio %.3f 1.10\n", kib[a] / kib[b]
         }' "$output" | tee -a "$results"
}

for name in $names; do
    echo "== $name"
    if [ "$name" = startup ]; then
        startup
        continue
    fi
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
    # A target of "-" marks a figure given for reference only.
    verdict=$(awk -v v="$value" -v t="$target" 'BEGIN { print (t == "-") ? "reference" : (v <= t) ? "ok" : "above target" }')
    printf '%-20s %10s %10s %s\n' "$name" "$value" "$target" "$verdict"
done <"$results"
