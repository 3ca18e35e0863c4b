#!/usr/bin/env bash
# Regenerates the wizard's pictures in this folder:
#   banner.jpg   247x466 baseline RGB JPEG, the strip on the left of every page
#   icon.png     32x32 indexed (palette) PNG, the window icon
#   icon.ico     32x32 8-bit Windows icon of the same picture
#   icon-N.png   48/64/128/256 px full-colour icons for desktop use
#   done.png     32x32 PNG with a 16-colour palette, for the Done page
# Needs ImageMagick 6 (`convert`), python3 and the DejaVu fonts.
# The output is byte-for-byte repeatable for a given ImageMagick and font.
set -euo pipefail

cd "$(dirname "$0")"

for tool in convert python3; do
    command -v "$tool" >/dev/null || { echo "make_assets.sh: $tool is required" >&2; exit 1; }
done

font_file() {
    local f
    f=$(fc-match -f '%{file}' "$1" 2>/dev/null || true)
    case "$f" in
        *DejaVu*) printf '%s\n' "$f" ;;
        *) echo "make_assets.sh: font '$1' not found" >&2; exit 1 ;;
    esac
}
BOLD=$(font_file 'DejaVu Sans:bold')
REGULAR=$(font_file 'DejaVu Sans')

# One thread keeps colour quantisation order, hence the files, stable.
export MAGICK_THREAD_LIMIT=1
# No timestamps or other metadata in the outputs, so reruns give no diffs.
NOMETA=(-strip -define png:exclude-chunks=date,time)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Drop MVG comment lines: -draw takes the text inline (reading MVG files
# via @file is blocked by the stock security policy).
mvg() { grep -v '^[[:space:]]*#' "$1"; }

# Colour type byte of a PNG's IHDR: 3 means indexed.
png_colour_type() { python3 -c 'import sys; print(open(sys.argv[1], "rb").read()[25])' "$1"; }
png_palette_size() {
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pos = 8
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"PLTE":
        print(length // 3)
        break
    pos += 12 + length
else:
    print(0)
PY
}

########################################################################
# Banner. It is shown squashed to 161x276, so shapes stay big and bold and
# nothing important sits within a few pixels of the edges.
########################################################################
cat >"$tmp/bokeh.mvg" <<'EOF'
fill 'rgba(255,255,255,0.16)'
circle 30,40 30,86
circle 230,88 230,118
circle 210,300 210,346
circle 20,300 20,326
circle 200,448 200,470
fill 'rgba(255,255,255,0.10)'
circle 120,250 120,330
circle 60,460 60,500
EOF

cat >"$tmp/banner.mvg" <<'EOF'
# outgoing bubble
push graphic-context
  fill white
  path 'M48 100 H199 Q225 100 225 126 V212 Q225 238 199 238 H100 L46 276 L62 238 H48 Q22 238 22 212 V126 Q22 100 48 100 Z'
pop graphic-context
# beamed pair of notes
push graphic-context
  fill '#6c4ef5'
  polygon 66,134 118,122 118,140 66,152
  rectangle 66,144 77,204
  rectangle 107,132 118,192
  push graphic-context
    translate 58,206
    rotate -22
    ellipse 0,0 17,12 0,360
  pop graphic-context
  push graphic-context
    translate 99,194
    rotate -22
    ellipse 0,0 17,12 0,360
  pop graphic-context
pop graphic-context
# sound waves: filled ring segments with round ends, because this
# ImageMagick closes stroked open paths into D shapes
push graphic-context
  fill '#ff6b81'
  path 'M152.5 149.5 A23.5 23.5 0 0 1 152.5 186.5 L148.2 181.0 A16.5 16.5 0 0 0 148.2 155.0 Z'
  circle 150.3,152.2 153.8,152.2
  circle 150.3,183.8 153.8,183.8
  fill '#ffb400'
  path 'M163.5 135.3 A41.5 41.5 0 0 1 163.5 200.7 L159.2 195.2 A34.5 34.5 0 0 0 159.2 140.8 Z'
  circle 161.4,138.1 164.9,138.1
  circle 161.4,197.9 164.9,197.9
  fill '#22b8cf'
  path 'M174.6 121.1 A59.5 59.5 0 0 1 174.6 214.9 L170.3 209.4 A52.5 52.5 0 0 0 170.3 126.6 Z'
  circle 172.5,123.9 176.0,123.9
  circle 172.5,212.1 176.0,212.1
pop graphic-context
# incoming bubble with "typing" dots
push graphic-context
  fill '#ff7a8f'
  path 'M96 262 H198 Q222 262 222 286 V302 Q222 326 198 326 H196 L216 354 L174 326 H96 Q72 326 72 302 V286 Q72 262 96 262 Z'
  fill white
  circle 112,294 112,302
  circle 147,294 147,302
  circle 182,294 182,302
pop graphic-context
# paint palette
push graphic-context
  fill '#ffe2a8'
  stroke '#b07a30'
  stroke-width 5
  stroke-linejoin round
  path 'M70 356 Q150 344 172 384 Q186 420 146 438 Q112 452 88 444 Q74 438 80 424 Q86 410 68 412 Q36 414 30 390 Q28 362 70 356 Z'
  stroke none
  fill '#ff5a5f'
  circle 68,378 68,388
  fill '#ffb400'
  circle 102,370 102,380
  fill '#40c057'
  circle 138,378 138,388
  fill '#22b8cf'
  circle 150,410 150,420
  fill '#6c4ef5'
  circle 118,426 118,436
pop graphic-context
# brush
push graphic-context
  fill none
  stroke '#8b5a2b'
  stroke-width 9
  stroke-linecap round
  line 224,452 196,414
  stroke '#c9ced6'
  stroke-width 11
  stroke-linecap butt
  line 196,414 188,403
  stroke none
  fill '#ff5a5f'
  path 'M182 407 Q176 392 168 382 Q186 386 194 398 Z'
pop graphic-context
EOF

shapes=$(mvg "$tmp/banner.mvg")
convert -size 247x466 gradient:'#8a72ff'-'#9fe3ff' \
    -draw "$(mvg "$tmp/bokeh.mvg")" \
    \( -size 247x466 xc:none -draw "$shapes" \
       -fill '#2a1a70' -colorize 100 -channel A -evaluate multiply 0.35 +channel \
       -blur 0x5 -geometry +3+5 \) -composite \
    -draw "$shapes" \
    \( -size 247x466 xc:none -font "$BOLD" -pointsize 38 -fill '#2a1a70' \
       -gravity north -annotate +1+30 'Taltrove' \
       -channel A -evaluate multiply 0.45 +channel -blur 0x3 \) -composite \
    -font "$BOLD" -pointsize 38 -fill white -gravity north -annotate +0+27 'Taltrove' \
    -gravity northwest -font "$REGULAR" -fill 'rgba(255,255,255,0.7)' -pointsize 22 \
    -annotate +14+64 '♪' -annotate +200+66 '♫' \
    -colorspace sRGB -type TrueColor -interlace none -quality 90 -sampling-factor 2x2 \
    "${NOMETA[@]}" banner.jpg

########################################################################
# Icons, all from icon.svg. Rendered at 1024 px and scaled down: the
# built-in SVG renderer antialiases coarsely.
########################################################################
convert -background none -density 384 icon.svg -depth 8 "$tmp/icon-master.png"

for n in 48 64 128 256; do
    convert "$tmp/icon-master.png" -filter Lanczos -resize "${n}x${n}" -depth 8 \
        "${NOMETA[@]}" PNG32:"icon-$n.png"
done

# 32 px: sharpen a touch after scaling, then quantise. Written as plain PNG
# (not PNG8:) so the palette keeps partial transparency in its tRNS chunk
# and the edges stay smooth.
convert "$tmp/icon-master.png" -filter Lanczos -resize 32x32 -unsharp 0x0.4 \
    -depth 8 +dither -colors 255 "${NOMETA[@]}" icon.png

# The .ico holds one 32x32 8-bit palette image with a 1-bit mask (the
# form ImageMagick's ICO writer cannot produce: it falls back to 32-bit
# whenever there is transparency). Same pixels as icon.png, with
# transparency cut at 50%.
convert icon.png -depth 8 RGBA:"$tmp/icon.rgba"
python3 - "$tmp/icon.rgba" icon.ico <<'PY'
import struct, sys

SIZE = 32
rgba = open(sys.argv[1], "rb").read()
assert len(rgba) == SIZE * SIZE * 4, "unexpected icon size"
pixels = [rgba[i:i + 4] for i in range(0, len(rgba), 4)]
opaque = [p[3] >= 128 for p in pixels]

# Transparent pixels must be black in the colour plane so that
# AND-mask-then-XOR drawing leaves the background untouched.
colours = sorted({p[:3] for p, o in zip(pixels, opaque) if o} | {b"\0\0\0"})
if len(colours) > 256:
    sys.exit("icon has more than 256 colours")
index = {c: i for i, c in enumerate(colours)}

palette = b"".join(bytes((c[2], c[1], c[0], 0)) for c in colours)
palette += b"\0" * (1024 - len(palette))

xor_rows, and_rows = [], []
for y in reversed(range(SIZE)):  # DIB rows run bottom-up
    row = range(y * SIZE, (y + 1) * SIZE)
    xor_rows.append(bytes(index[pixels[i][:3]] if opaque[i] else index[b"\0\0\0"] for i in row))
    bits = 0
    for i in row:
        bits = (bits << 1) | (0 if opaque[i] else 1)
    and_rows.append(bits.to_bytes(4, "big"))
image = b"".join(xor_rows) + b"".join(and_rows)

header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 8, 0, len(image), 0, 0, 256, 0)
body = header + palette + image
directory = struct.pack("<HHH", 0, 1, 1)
entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 8, len(body), 6 + 16)
with open(sys.argv[2], "wb") as out:
    out.write(directory + entry + body)
PY

########################################################################
# Done page: a check mark on a chat bubble with a little sparkle. Shown
# at 40x40, so the check is drawn extra thick.
########################################################################
cat >"$tmp/done.mvg" <<'EOF'
# bubble
push graphic-context
  fill '#2fbf6a'
  stroke '#17733d'
  stroke-width 12
  stroke-linejoin round
  path 'M52 22 H188 Q228 22 228 62 V134 Q228 174 188 174 H102 L46 224 L60 174 H52 Q12 174 12 134 V62 Q12 22 52 22 Z'
pop graphic-context
# check mark: two round-capped strokes and a dot to fill the joint
push graphic-context
  stroke white
  stroke-width 34
  stroke-linecap round
  line 62,96 104,138
  line 104,138 176,60
  fill white
  stroke none
  circle 104,138 104,155
pop graphic-context
# sparkle
push graphic-context
  fill '#ffd23f'
  stroke '#c98a00'
  stroke-width 5
  stroke-linejoin round
  polygon 214,8 224,34 250,44 224,54 214,80 204,54 178,44 204,34
pop graphic-context
EOF

convert -size 256x256 xc:none -draw "$(mvg "$tmp/done.mvg")" \
    -filter Lanczos -resize 32x32 -depth 8 +dither -colors 16 \
    "${NOMETA[@]}" done.png

########################################################################
# Catch a changed ImageMagick quietly writing something else.
########################################################################
fail() { echo "make_assets.sh: $*" >&2; exit 1; }

[[ $(identify -format '%w %h %[colorspace] %[interlace]' banner.jpg) == "247 466 sRGB None" ]] \
    || fail "banner.jpg is not a 247x466 baseline sRGB JPEG"
[[ $(identify -format '%[channels]' banner.jpg) == srgb* ]] || fail "banner.jpg is not RGB"

for f in icon.png done.png; do
    [[ $(identify -format '%w %h' "$f") == "32 32" ]] || fail "$f is not 32x32"
    [[ $(png_colour_type "$f") == 3 ]] || fail "$f is not an indexed PNG"
done
(( $(png_palette_size icon.png) <= 256 )) || fail "icon.png palette too large"
(( $(png_palette_size done.png) <= 16 )) || fail "done.png has more than 16 colours"

for n in 48 64 128 256; do
    [[ $(identify -format '%w %h' "icon-$n.png") == "$n $n" ]] || fail "icon-$n.png is not ${n}x${n}"
done

[[ $(identify -format '%w %h' icon.ico) == "32 32" ]] || fail "icon.ico is not 32x32"

echo "make_assets.sh: wrote banner.jpg icon.png icon.ico icon-{48,64,128,256}.png done.png"
