#!/usr/bin/env bash
# Draws the product's images and icons with ImageMagick. The results are
# committed; run this again only to change the artwork.
#   web/app      page icons and sharing image (picked up by the root layout)
#   web/public   logos and fixed images served at the export's root
#   icons/       the window icon of the executable
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
web="$(dirname "$here")"
root="$(dirname "$web")"
IM=/usr/bin/convert # the real ImageMagick, not a wrapper earlier on PATH
[ -x "$IM" ] || IM=convert
font="$web/node_modules/@fontsource-variable/inter/files/inter-latin-wght-normal.woff2"
[ -f "$font" ] || { echo "draw-images: run npm ci in web/ first (needs the Inter font)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Metadata chunks (times, software) would make every run differ.
png() {
  local out="${*: -1}"
  "$IM" "${@:1:$#-1}" -strip -define png:exclude-chunks=date,time "$out"
}

ink='hsl(220,30%,12%)'
teal='hsl(161,70%,28%)'
mint='hsl(161,70%,82%)'

# The mark, drawn at 2048 and scaled down: a rounded square in a teal-to-indigo
# gradient carrying a white Q ring and a mint Z.
"$IM" -size 2048x2048 -define gradient:angle=135 gradient:'#0CA678-#1C2C6B' "$work/grad.png"
"$IM" -size 2048x2048 xc:none -fill white -draw "roundrectangle 48,48 1999,1999 430,430" "$work/mask.png"
"$IM" "$work/grad.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite \
  -fill none -stroke white -strokewidth 160 \
  -draw "circle 740,1024 740,640" \
  -draw "stroke-linecap round line 905,1195 1065,1395" \
  -stroke "$mint" \
  -draw "stroke-linecap round stroke-linejoin round polyline 1280,660 1680,660 1280,1388 1680,1388" \
  "$work/mark.png"

mkdir -p "$web/public/images/avatars" "$root/icons"

# Page icons: one 32x32 32-bit image under two names.
"$IM" "$work/mark.png" -resize 32x32 -strip "PNG32:$work/mark32.png"
"$IM" "$work/mark32.png" "ICO:$web/app/favicon.ico"
cp "$web/app/favicon.ico" "$web/app/icon.ico"

# Touch icon and sharing image: one 500x500 RGBA image.
png "$work/mark.png" -resize 500x500 "PNG32:$web/app/apple-icon.png"
cp "$web/app/apple-icon.png" "$web/app/opengraph-image.png"

# Large logo, 1.57:1, the mark centred on a transparent field.
png "$work/mark.png" -resize 700x700 -background none -gravity center -extent 1100x700 "PNG32:$web/public/logo.png"

# Wide logo, 2.43:1: the mark and the words.
offset=$("$IM" -font "$font" -pointsize 236 label:'Quorin ' -format %w info:)
png -size 2430x1000 xc:none \
  \( "$work/mark.png" -resize 840x840 \) -geometry +60+80 -composite \
  -font "$font" -pointsize 236 -strokewidth 7 \
  -fill "$ink" -stroke "$ink" -annotate +1000+555 'Quorin' \
  -fill "$teal" -stroke "$teal" -annotate +$((1000 + offset))+555 'Zelk' \
  -stroke none -fill 'hsl(220,20%,42%)' -pointsize 92 -kerning 38 -annotate +1010+750 'SCHOOL' \
  -resize 972x400 "PNG32:$web/public/favicon-slimbg.png"

# Large square with transparency (background of the sign-in screen), two names.
png "$work/mark.png" -resize 1024x1024 "PNG32:$web/public/zelk-bg.png"
cp "$web/public/zelk-bg.png" "$web/public/slim-removebg-preview.png"

# Large square without transparency: the mark on white, six names.
png "$work/mark.png" -resize 880x880 -background white -gravity center -extent 1024x1024 -alpha remove -alpha off \
  "PNG24:$web/public/favicon.png"
for name in favicon-slim apple-touch-icon slim zelk zelk2; do
  cp "$web/public/favicon.png" "$web/public/$name.png"
done

# Default avatar: a neutral head and shoulders.
png -size 1920x1920 xc:'hsl(220,30%,94%)' -fill 'hsl(220,20%,72%)' \
  -draw "circle 960,760 960,440" \
  -draw "ellipse 960,1700 620,520 180,360" \
  -resize 480x480 -alpha off "PNG24:$web/public/images/avatars/1.png"

# Window icon: 512x512 RGBA, and an icon file with the usual sizes.
png "$work/mark.png" -resize 512x512 "PNG32:$root/icons/icon.png"
"$IM" "$work/mark.png" -depth 8 -strip -define icon:auto-resize=256,128,64,48,32,24,16 "ICO:$root/icons/icon.ico"

echo "draw-images: done"
