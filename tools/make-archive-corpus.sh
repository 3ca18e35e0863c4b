#!/usr/bin/env bash
# Makes the seed corpus of the fuzz_archive target, tests/fuzz/corpus/archive/,
# with Debian's own zip, 7z (p7zip-full) and tar: small skins in each kind of
# archive the program reads, and the ways one goes wrong (a password, a link,
# "..", two skins, one cut short, a gzip check that fails). Nothing is fetched. Run it again after
# changing it; the files are committed.
#
#   tools/make-archive-corpus.sh [OUTPUT_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-tests/fuzz/corpus/archive}")
for tool in zip 7z tar gzip xz bzip2; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing (apt-get install zip p7zip-full xz-utils bzip2)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# A small skin: a GIF header and three WAV headers, in a top folder.
skin=$work/skin
mkdir -p "$skin/Blue Sky" "$skin/Red" "$skin/Green"
printf 'GIF89a\001\000\001\000\200\000\000\377\377\377\000\000\000!\371\004\001\000\000\000\000,\000\000\000\000\001\000\001\000\000\002\002D\001\000;' >"$skin/Blue Sky/LVBack.GIF"
for name in newemail online type; do
    printf 'RIFF$\000\000\000WAVEfmt \020\000\000\000\001\000\001\000D\254\000\000\210X\001\000\002\000\020\000data\000\000\000\000' \
        >"$skin/Blue Sky/$name.wav"
done
cp "$skin/Blue Sky/LVBack.GIF" "$skin/Red/lvback.gif"
cp "$skin/Blue Sky/online.wav" "$skin/Red/online.wav"
cp "$skin/Blue Sky/LVBack.GIF" "$skin/Green/sky.gif"
ln -s ../Blue\ Sky/type.wav "$skin/Green/type.wav"
# The same time on every file, so that a run makes the same bytes.
find "$skin" -exec touch -h -d 2024-01-01T00:00:00Z {} +

cd "$skin"
zip -q -X -0 "$out/stored.zip" -r "Blue Sky"
zip -q -X -9 "$out/deflated.zip" -r "Blue Sky"
zip -q -X -y "$out/two-skins-and-a-link.zip" -r Red Green
zip -q -X -P secret "$out/encrypted.zip" -r "Blue Sky"
7z a -bd -bso0 -mtm=off -mtc=off -mta=off "$out/skin.7z" "Blue Sky" >/dev/null
7z a -bd -bso0 -mhe=on -psecret "$out/encrypted-header.7z" "Blue Sky" >/dev/null
7z a -bd -bso0 -tzip -mm=BZip2 "$out/bzip2-entries.zip" "Blue Sky" >/dev/null
tar --owner=0 --group=0 --numeric-owner --sort=name --mtime=2024-01-01 -cf "$work/skin.tar" "Blue Sky" Red Green
gzip -9n <"$work/skin.tar" >"$out/skin.tar.gz"
xz -9 <"$work/skin.tar" >"$out/skin.tar.xz"
bzip2 -9 <"$work/skin.tar" >"$out/skin.tar.bz2"
# Names that climb out, and an absolute one.
tar --owner=0 --group=0 --numeric-owner --mtime=2024-01-01 -P \
    --transform='s|^Blue Sky/LVBack.GIF|../lvback.gif|;s|^Blue Sky/online.wav|/online.wav|' \
    -czf "$out/climbing-names.tar.gz" "Blue Sky/LVBack.GIF" "Blue Sky/online.wav"
# Cut short.
head -c 300 "$out/deflated.zip" >"$out/truncated.zip"
head -c 200 "$out/skin.tar.gz" >"$out/truncated.tar.gz"
# gzip in two members one after the other, as gzip allows; and with the
# trailer's CRC changed, which only gzip's own check sees.
head -c 2048 "$work/skin.tar" | gzip -9n >"$out/two-members.tar.gz"
tail -c +2049 "$work/skin.tar" | gzip -9n >>"$out/two-members.tar.gz"
cp "$out/skin.tar.gz" "$out/wrong-crc.tar.gz"
at=$(($(stat -c %s "$out/wrong-crc.tar.gz") - 8))
byte=$(od -An -tu1 -j "$at" -N1 "$out/wrong-crc.tar.gz" | tr -d ' ')
printf "\\$(printf %03o $((byte ^ 1)))" | dd of="$out/wrong-crc.tar.gz" bs=1 seek="$at" conv=notrunc status=none
# Compressed, but no archive inside (libarchive then holds no format).
printf 'not an archive, only words\n' | gzip -9n >"$out/gzip-of-no-archive.tar.gz"
echo "made $(ls "$out" | wc -l) seeds in $out"
