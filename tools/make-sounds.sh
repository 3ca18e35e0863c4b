#!/usr/bin/env bash
# Makes WAV files in every encoding a skin's sound may be in, with Debian's
# sox, and the headers other tools leave: a tone in each, of a known pitch
# and length. Nothing is fetched. The sound tests decode and play them
# (tests/support/sound_table.h lists what each must give), and the sound
# fuzzer's seed corpus, tests/fuzz/corpus/sound/, is the same set, short:
#
#   tools/make-sounds.sh OUTPUT_FOLDER [SECONDS]     (default 0.6 s)
#
# Run it again after changing it; the corpus files are committed.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 OUTPUT_FOLDER [SECONDS]" >&2; exit 2; }
command -v sox >/dev/null || { echo "$0: sox is missing (apt-get install sox)" >&2; exit 1; }
out=$(realpath -m "$1")
seconds=${2:-0.6}
mkdir -p "$out"
cd "$out"

# A tone: tone NAME RATE CHANNELS HERTZ [sox output options...]
tone() {
    local name=$1 rate=$2 channels=$3 hertz=$4
    shift 4
    sox -D -n -r "$rate" -c "$channels" "$@" "$name" synth "$seconds" sine "$hertz" gain -3
}

# Little-endian 32-bit value as printf escapes.
le32() { printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# poke FILE OFFSET VALUE: overwrites the 32-bit value at OFFSET.
poke() { printf "$(le32 "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
pokebytes() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
# Where a chunk's header starts: chunk FILE ID.
chunk() { grep -obUa -- "$2" "$1" | head -1 | cut -d: -f1; }

# The encodings, mono and stereo, 8,000 to 48,000 Hz.
tone pcm-u8-mono-11025.wav 11025 1 330 -b 8 -e unsigned-integer
tone pcm-16-stereo-48000.wav 48000 2 660 -b 16 -t wavpcm
tone pcm-24-mono-44100.wav 44100 1 440 -b 24
tone pcm-32-stereo-32000.wav 32000 2 550 -b 32
tone float-mono-16000.wav 16000 1 440 -b 32 -e floating-point
tone ima-adpcm-mono-22050.wav 22050 1 440 -e ima-adpcm
tone ima-adpcm-stereo-44100.wav 44100 2 660 -e ima-adpcm
tone ms-adpcm-stereo-22050.wav 22050 2 440 -e ms-adpcm
tone ms-adpcm-mono-8000.wav 8000 1 330 -e ms-adpcm
tone ulaw-mono-8000.wav 8000 1 440 -e u-law
tone alaw-stereo-16000.wav 16000 2 550 -e a-law
tone gsm-mono-8000.wav 8000 1 440 -e gsm-full-rate
# sox writes more than 16 bits in the extensible header.
tone extensible-24-stereo-22050.wav 22050 2 440 -b 24
[ "$(od -An -tx1 -j20 -N2 extensible-24-stereo-22050.wav | tr -d ' ')" = feff ] ||
    { echo "$0: sox wrote no extensible header" >&2; exit 1; }

# Headers as streaming writers leave them: the data size unknown when the
# header was written (espeak-ng --stdout leaves 0x7FFFF000).
for kind in 7ffff000 ffffffff 0; do
    name=streaming-$kind.wav
    tone "$name" 22050 1 440 -b 16 -t wavpcm
    poke "$name" "$(($(chunk "$name" data) + 4))" "$((16#$kind))"
    [ "$kind" = 0 ] && poke "$name" 4 0 || poke "$name" 4 "$((16#$kind == 0xffffffff ? 0xffffffff : 16#$kind + 36))"
done
# A data size past the end of a file whose RIFF size says it is whole.
tone overshoot-whole.wav 22050 1 440 -b 16 -t wavpcm
at=$(($(chunk overshoot-whole.wav data) + 4))
poke overshoot-whole.wav "$at" "$(($(stat -c %s overshoot-whole.wav) - at - 4 + 1000))"

# A LIST chunk between the format and the data, as editors write.
tone plain.tmp 11025 1 440 -b 16 -t wavpcm
at=$(chunk plain.tmp data)
info='INFOISFT\016\000\000\000Sound Editor\000\000'
{
    head -c "$at" plain.tmp
    printf "LIST$(le32 26)$info"
    tail -c +"$((at + 1))" plain.tmp
} >list-before-data.wav
rm plain.tmp
poke list-before-data.wav 4 "$(($(stat -c %s list-before-data.wav) - 8))"

# Cut short in its samples: only the first half is there.
tone whole.tmp 22050 1 440 -b 16 -t wavpcm
head -c "$(( ($(stat -c %s whole.tmp) - 44) / 2 + 44 ))" whole.tmp >cut-short.wav
rm whole.tmp

# What cannot play. MP3 inside a WAV: its format (MPEGLAYER3WAVEFORMAT) and
# the start of a frame; the 8 Hz rate; an extensible header whose sub-format
# is A-law; six channels.
{
    printf 'RIFF'; printf "$(le32 66)"; printf 'WAVEfmt '; printf "$(le32 30)"
    printf '\125\000\001\000\104\254\000\000\000\175\000\000\001\000\000\000'
    printf '\014\000\001\000\002\000\000\000\241\001\001\000\161\005'
    printf 'data'; printf "$(le32 16)"
    printf '\377\373\220\144\000\000\000\000\000\000\000\000\000\000\000\000'
} >mp3-in-wav.wav
tone rate-8-hz.wav 8000 1 440 -b 16 -t wavpcm
poke rate-8-hz.wav 24 8
poke rate-8-hz.wav 28 16
cp extensible-24-stereo-22050.wav extensible-alaw.wav
pokebytes extensible-alaw.wav 44 '\006\000'
tone six-channels.wav 8000 6 440 -b 16
