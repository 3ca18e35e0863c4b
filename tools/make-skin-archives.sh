#!/usr/bin/env bash
# Makes the skin archives of tests/support/skins/ the way people make them,
# with Debian's own zip, 7z (p7zip-full) and tar: a zip that passed through
# a Mac (its __MACOSX tree of AppleDouble "._" files and .DS_Store, in
# Finder's two layouts), a zip of Windows' Explorer (names in code page 437,
# no UTF-8 flag, a Thumbs.db), a 7z, a preview picture at the top, a
# Screenshots folder in the skin, a tar.gz of Latin-1 names, a zip inside a
# zip and a damaged zip. Each skin file ends with its own tag after the
# picture's or the sound's data, so that a test tells which one it got.
# Nothing is fetched. Run it again after changing it; the files are
# committed.
#
#   tools/make-skin-archives.sh [OUTPUT_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-tests/support/skins}")
for tool in zip 7z tar gzip; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing (apt-get install zip p7zip-full)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
# Names are bytes here: the code-page archives hold them as they are.
export LC_ALL=C

gif() { # gif FILE TAG: a 1x1 GIF, then the tag
    printf 'GIF89a\001\000\001\000\200\000\000\377\377\377\000\000\000!\371\004\001\000\000\000\000,\000\000\000\000\001\000\001\000\000\002\002D\001\000;' >"$1"
    printf '%s' "$2" >>"$1"
}
wav() { # wav FILE TAG: an empty PCM WAV, then the tag
    printf 'RIFF$\000\000\000WAVEfmt \020\000\000\000\001\000\001\000D\254\000\000\210X\001\000\002\000\020\000data\000\000\000\000' >"$1"
    printf '%s' "$2" >>"$1"
}
skin() { # skin FOLDER TAG: the four files of a skin
    mkdir -p "$1"
    gif "$1/lvback.gif" "$2/lvback.gif"
    wav "$1/newemail.wav" "$2/newemail.wav"
    wav "$1/online.wav" "$2/online.wav"
    wav "$1/type.wav" "$2/type.wav"
}
appledouble() { # appledouble FILE: the 82 bytes a Mac writes for a file's attributes
    { printf '\000\005\026\007\000\002\000\000Mac OS X        \000\002'; head -c 56 /dev/zero; } >"$1"
}
stamp() { find "$1" -exec touch -h -d 2024-01-01T00:00:00Z {} +; }

# A Mac's zip of a folder (Finder's Compress "sunset"): the folder, and
# beside it __MACOSX/sunset/ with an AppleDouble file for each file.
d=$work/mac-folder
skin "$d/sunset" "sunset"
mkdir -p "$d/__MACOSX/sunset"
for f in lvback.gif newemail.wav online.wav type.wav; do appledouble "$d/__MACOSX/sunset/._$f"; done
appledouble "$d/__MACOSX/._sunset"
printf '\000\000\000\001Bud1' >"$d/sunset/.DS_Store"
appledouble "$d/__MACOSX/sunset/._.DS_Store"
stamp "$d"
(cd "$d" && rm -f "$out/mac-folder.zip" && zip -q -X -r "$out/mac-folder.zip" sunset __MACOSX)

# A Mac's zip of the files themselves (Finder's "Compress 4 items"): the
# files at the top, and __MACOSX/._* beside them.
d=$work/mac-items
skin "$d" "items"
mkdir -p "$d/__MACOSX"
for f in lvback.gif newemail.wav online.wav type.wav; do appledouble "$d/__MACOSX/._$f"; done
stamp "$d"
(cd "$d" && rm -f "$out/mac-items.zip" && zip -q -X -r "$out/mac-items.zip" lvback.gif newemail.wav online.wav type.wav __MACOSX)

# Windows' Explorer: names in code page 437 without the UTF-8 flag
# ("Café Skin", é is 0x82 there), and the Thumbs.db it leaves.
d=$work/explorer
skin "$d/Caf$(printf '\202') Skin" "Cafe Skin"
printf 'thumbnails' >"$d/Caf$(printf '\202') Skin/Thumbs.db"
printf '[.ShellClassInfo]\r\n' >"$d/Caf$(printf '\202') Skin/desktop.ini"
stamp "$d"
(cd "$d" && rm -f "$out/explorer-cp437.zip" && zip -q -X -r "$out/explorer-cp437.zip" .)

# 7-Zip, with a preview picture and a readme at the top beside the skin's
# folder: the picture is no skin.
d=$work/preview
skin "$d/Blue Sky" "Blue Sky"
gif "$d/preview.gif" "preview.gif"
printf 'Blue Sky, a skin.\r\n' >"$d/readme.txt"
stamp "$d"
(cd "$d" && rm -f "$out/preview.7z" && 7z a -bd -bso0 -mtm=off -mtc=off -mta=off "$out/preview.7z" preview.gif readme.txt "Blue Sky" >/dev/null)
(cd "$d" && rm -f "$out/preview.zip" && zip -q -X -r "$out/preview.zip" preview.gif readme.txt "Blue Sky")

# Screenshots in a folder of the skin's own.
d=$work/shots
skin "$d/Blue Sky" "Blue Sky"
mkdir -p "$d/Blue Sky/Screenshots"
gif "$d/Blue Sky/Screenshots/shot1.gif" "shot1.gif"
stamp "$d"
(cd "$d" && rm -f "$out/screenshots.zip" && zip -q -X -r "$out/screenshots.zip" "Blue Sky")

# Two skins, one folder in upper case: "two.zip/red" finds "Red".
d=$work/two
skin "$d/Red" "Red"
skin "$d/Green" "Green"
stamp "$d"
(cd "$d" && rm -f "$out/two.zip" && zip -q -X -r "$out/two.zip" Red Green)

# A tar.gz of the years when tar held no encoding: Latin-1 names (é is 0xE9).
d=$work/latin1
skin "$d/Caf$(printf '\351') Skin" "Cafe Skin"
stamp "$d"
(cd "$d" && tar --format=gnu --owner=0 --group=0 --numeric-owner --sort=name --mtime=2024-01-01 -cf - "Caf$(printf '\351') Skin" | gzip -9n >"$out/latin1.tar.gz")

# And one whose name is no text even in Windows-1252 (0x81 and 0x8D
# stand for nothing there): left out, and counted.
d=$work/undecodable
skin "$d/Sky" "Sky"
printf 'notes' >"$d/Sky/$(printf '\201\215').txt"
stamp "$d"
(cd "$d" && tar --format=gnu --owner=0 --group=0 --numeric-owner --sort=name --mtime=2024-01-01 -cf - Sky | gzip -9n >"$out/undecodable.tar.gz")

# A zip inside a zip, and nothing else but a readme.
d=$work/nested
skin "$d/inner/Blue Sky" "Blue Sky"
stamp "$d"
(cd "$d/inner" && zip -q -X -r "$d/Blue Sky.zip" "Blue Sky")
printf 'Unzip me.\r\n' >"$d/readme.txt"
touch -d 2024-01-01T00:00:00Z "$d/Blue Sky.zip" "$d/readme.txt"
(cd "$d" && rm -f "$out/nested.zip" && zip -q -X "$out/nested.zip" "Blue Sky.zip" readme.txt)

# Damaged: a byte of type.wav's data changed in a stored zip, which only
# the zip's CRC sees.
d=$work/damaged
skin "$d/Blue Sky" "Blue Sky"
stamp "$d"
(cd "$d" && rm -f "$work/damaged.zip" && zip -q -X -0 -r "$work/damaged.zip" "Blue Sky")
# The name stands in the entry's header, at the end of its data (the tag)
# and in the central directory: the second is the data's.
at=$(grep -abo 'Blue Sky/type.wav' "$work/damaged.zip" | sed -n 2p | cut -d: -f1)
cp "$work/damaged.zip" "$out/damaged.zip"
byte=$(od -An -tu1 -j "$at" -N1 "$out/damaged.zip" | tr -d ' ')
printf "\\$(printf %03o $((byte ^ 1)))" | dd of="$out/damaged.zip" bs=1 seek="$at" conv=notrunc status=none
echo "made $(ls "$out" | wc -l) archives in $out"
