#!/bin/sh
# The private sound server of the Windows build's sound test, which runs
# under Wine and so cannot start Linux programs itself: CTest starts it
# before the test and stops it after, as a fixture.
#   sound_server.sh start DIR   a PulseAudio server with a null sink, living
#                               in DIR, and a recorder writing what the sink
#                               plays to DIR/recording.raw (44100 Hz mono s16le)
#   sound_server.sh stop DIR    ends those two, by the process ids kept in DIR
# Wine's PulseAudio driver finds the server through PULSE_SERVER
# (unix:DIR/pulse/native), which the test's environment sets.
set -eu
action=$1
dir=$2

stop() {
    for name in recorder server; do
        if [ -f "$dir/$name.pid" ]; then
            pid=$(cat "$dir/$name.pid")
            kill "$pid" 2>/dev/null || true
            i=0
            while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
            kill -9 "$pid" 2>/dev/null || true
            rm -f "$dir/$name.pid"
        fi
    done
}

case $action in
start)
    for tool in pulseaudio parec; do
        command -v $tool >/dev/null || {
            echo "$tool is missing: install the Debian packages pulseaudio and pulseaudio-utils" \
                "(tools/quickstart.sh test does)" >&2
            exit 1
        }
    done
    [ ! -d "$dir" ] || stop
    rm -rf "$dir"
    mkdir -p "$dir"
    chmod 700 "$dir"
    # -n: no default script, so nothing suspends the idle sink.
    XDG_RUNTIME_DIR=$dir HOME=$dir pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
        -L "module-null-sink sink_name=nullsink" -L module-native-protocol-unix \
        >"$dir/server.log" 2>&1 </dev/null &
    echo $! >"$dir/server.pid"
    i=0
    while [ ! -S "$dir/pulse/native" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
    [ -S "$dir/pulse/native" ] || { cat "$dir/server.log" >&2; stop; exit 1; }
    PULSE_SERVER=unix:$dir/pulse/native parec -d nullsink.monitor --format=s16le --rate=44100 \
        --channels=1 --latency-msec=20 >"$dir/recording.raw" 2>"$dir/recorder.log" </dev/null &
    echo $! >"$dir/recorder.pid"
    i=0
    while [ "$(stat -c %s "$dir/recording.raw")" -lt 44100 ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
    [ "$(stat -c %s "$dir/recording.raw")" -ge 44100 ] || { echo "parec records nothing" >&2; stop; exit 1; }
    ;;
stop)
    stop
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
