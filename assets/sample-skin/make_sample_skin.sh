#!/usr/bin/env bash
# Regenerates the sample skin in this folder, a set of files to try the
# wizard with:
#   sample-background.gif   180x300 GIF, 256-colour palette, for lvback.gif
#   new-email.wav           two-note chime, for newemail.wav
#   buddy-online.wav        rising three-note arpeggio, for online.wav
#   instant-message.wav     short double blip, for type.wav
# Everything is drawn and synthesised here; nothing is sampled or copied.
# Needs ImageMagick 6 (`convert`, `identify`) and python3. The output is
# byte-for-byte repeatable for a given ImageMagick.
set -euo pipefail

cd "$(dirname "$0")"

for tool in convert identify python3; do
    command -v "$tool" >/dev/null || { echo "make_sample_skin.sh: $tool is required" >&2; exit 1; }
done

# One thread keeps colour quantisation order, hence the file, stable.
export MAGICK_THREAD_LIMIT=1

########################################################################
# Background. It sits behind black contact names, so it stays pale and
# keeps its few shapes to the bottom, under the last entries of the list.
# No dithering, so the file stays small; a full-depth colour tree keeps
# the gentle gradient's every step (the default one merges them into two
# hard bands). At 8 bits the picture has under 300 colours to start with.
########################################################################
cat_shapes() { grep -v '^[[:space:]]*#' <<'MVG'
# soft bubbles drifting up from the bottom
fill 'rgba(255,255,255,0.35)'
circle 30,250 30,272
circle 150,190 150,204
circle 118,236 118,246
circle 62,150 62,158
fill 'rgba(255,255,255,0.22)'
circle 160,60 160,90
circle 20,40 20,56
# two hills along the bottom edge
fill 'rgba(150,200,240,0.45)'
path 'M0 262 Q50 238 100 258 T180 252 V300 H0 Z'
fill 'rgba(170,140,230,0.40)'
path 'M0 284 Q60 264 120 282 T180 276 V300 H0 Z'
# a note on the nearer hill
fill 'rgba(120,90,210,0.55)'
rectangle 146,262 149,284
polygon 146,262 160,266 160,271 149,268
ellipse 143,285 5,3.5 0,360
MVG
}

convert -size 180x300 gradient:'#efeaff'-'#e2f4ff' \
    -draw "$(cat_shapes)" -depth 8 \
    +dither -treedepth 8 -colors 256 -strip GIF:sample-background.gif

########################################################################
# Sounds: sums of sine partials under short attack/decay envelopes,
# 16-bit PCM mono at 22050 Hz, written with python3's wave module.
########################################################################
python3 - <<'PY'
import math, struct, wave

RATE = 22050

# Each note is (frequency Hz, start s, length s, level, decay per s): a
# fundamental with a quieter octave above under an exponential decay.
def render(path, notes, duration):
    count = int(RATE * duration)
    samples = [0.0] * count
    for freq, start, length, level, decay in notes:
        first = int(RATE * start)
        for n in range(min(int(RATE * length), count - first)):
            t = n / RATE
            # 5 ms ramps at both ends: a note cut off mid-swing clicks.
            envelope = min(1.0, t / 0.005, (length - t) / 0.005) * math.exp(-t * decay)
            value = math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t)
            samples[first + n] += level * envelope * value / 1.3
    peak = max(abs(s) for s in samples)
    scale = 0.7 * 32767 / peak
    frames = b"".join(struct.pack("<h", round(s * scale)) for s in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)

# E6 then A6: a gentle "you have mail" ding-dong upwards.
render("new-email.wav", [
    (1318.5, 0.00, 0.45, 0.8, 9.0),
    (1760.0, 0.14, 0.31, 1.0, 10.0),
], 0.45)

# C6 E6 G6 in quick succession: someone arrived.
render("buddy-online.wav", [
    (1046.5, 0.00, 0.50, 0.7, 8.0),
    (1318.5, 0.08, 0.42, 0.8, 9.0),
    (1568.0, 0.16, 0.34, 1.0, 10.0),
], 0.50)

# Two short high blips: a message came in.
render("instant-message.wav", [
    (2093.0, 0.00, 0.09, 1.0, 30.0),
    (2349.3, 0.11, 0.14, 1.0, 25.0),
], 0.25)
PY

########################################################################
# Catch a changed ImageMagick or python quietly writing something else.
########################################################################
fail() { echo "make_sample_skin.sh: $*" >&2; exit 1; }

[[ $(identify -format '%m %w %h' sample-background.gif) == "GIF 180 300" ]] \
    || fail "sample-background.gif is not a 180x300 GIF"
(( $(identify -format '%k' sample-background.gif) <= 256 )) \
    || fail "sample-background.gif has more than 256 colours"

python3 - new-email.wav buddy-online.wav instant-message.wav <<'PY' || fail "a sound has the wrong format"
import sys, wave
for path in sys.argv[1:]:
    with wave.open(path, "rb") as w:
        seconds = w.getnframes() / w.getframerate()
        ok = (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getcomptype()) == (1, 2, 22050, "NONE")
        if not ok or not 0.2 <= seconds <= 0.6:
            sys.exit(f"{path}: {w.getnchannels()} ch, {8 * w.getsampwidth()} bit, {w.getframerate()} Hz, {seconds:.2f} s")
PY

echo "make_sample_skin.sh: wrote sample-background.gif new-email.wav buddy-online.wav instant-message.wav"
