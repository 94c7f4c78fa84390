#!/usr/bin/env bash
# Makes the Windows program's icon from its picture: windows-icon.sh PICTURE.png ICON.ico
# The icon holds one image, the picture itself as an 8-bit RGBA PNG, which Windows
# reads in icons since Vista. GraphicsMagick (gm) converts; -strip leaves out the time
# stamps, so the same picture gives the same icon.
set -euo pipefail
picture=$1
icon=$2
png=$(mktemp)
trap 'rm -f "$png"' EXIT
gm convert "$picture" -strip -depth 8 PNG32:"$png"
read -r width height < <(gm identify -format '%w %h' "$png")
size=$(stat -c %s "$png")
# Little-endian fields; an icon's width and height are one byte each, 0 meaning 256.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16)); }
byte() { printf "\\x$(printf %02x $(($1 & 255)))"; }
{
    le16 0; le16 1; le16 1                      # reserved, type icon, one image
    byte "$width"; byte "$height"; byte 0; byte 0 # size, no palette, reserved
    le16 1; le16 32                             # planes, bits per pixel
    le32 "$size"; le32 22                       # the image's length and offset
    cat "$png"
} >"$icon"
