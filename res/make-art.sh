#!/usr/bin/env bash
# Builds the art archive std.art: a zip of PNG pictures named "<art id>.png".
#
# Usage: make-art.sh <art-ids.txt> <icon theme folder> <version> <output.art> <work folder>
#
# Every picture is rendered with rsvg-convert only (no ImageMagick), so the
# result depends on nothing but the theme and librsvg: colour effects are SVG
# filters on a wrapper picture, the start picture is an SVG template.
# File times inside the zip are fixed and the members sorted, so two builds
# from the same inputs give the same archive.
set -euo pipefail

list=$1
theme=$2
version=$3
output=$4
work=$5

here=$(cd "$(dirname "$list")" && pwd)
pics="$work/pics"
rm -rf "$work"
mkdir -p "$pics"

die() { echo "make-art.sh: $*" >&2; exit 1; }

# render <svg file> <size or -> <png>
render() {
    if [ "$2" = "-" ]; then
        rsvg-convert "$1" -o "$3"
    else
        rsvg-convert -w "$2" -h "$2" "$1" -o "$3"
    fi
}

# base <source> <size> <png>: the untreated picture of one source.
base() {
    local src=$1 size=$2 out=$3
    case "$src" in
        ./*.in)
            local icon tmpl="$here/${src#./}"
            [ -f "$tmpl" ] || die "missing template $tmpl"
            # The template's @ICON@ is the theme's sound card, as large as
            # the start picture shows it.
            rsvg-convert -w 112 -h 112 "$theme/scalable/devices/audio-card.svg" -o "$work/icon.png"
            icon=$(base64 -w0 "$work/icon.png")
            sed -e "s|@ICON@|$icon|" -e "s|@VERSION@|$version|" "$tmpl" > "$work/template.svg"
            render "$work/template.svg" "$size" "$out"
            ;;
        ./*)
            [ -f "$here/${src#./}" ] || die "missing picture $here/${src#./}"
            render "$here/${src#./}" "$size" "$out"
            ;;
        *)
            local png="$theme/${size}x${size}/$src.png" svg="$theme/scalable/$src.svg"
            if [ "$size" != "-" ] && [ -f "$png" ]; then
                cp "$png" "$out"
            elif [ -f "$svg" ]; then
                render "$svg" "$size" "$out"
            else
                die "the icon theme has no $src"
            fi
            ;;
    esac
}

# effect <name> <size> <png in> <png out>
effect() {
    local matrix
    case "$1" in
        # keeps the shading, moves every colour to a red of the same lightness
        red)  matrix="0.30 0.59 0.11 0 0.45  0.12 0.24 0.04 0 0  0.12 0.24 0.04 0 0  0 0 0 1 0" ;;
        grey) matrix="0.30 0.59 0.11 0 0  0.30 0.59 0.11 0 0  0.30 0.59 0.11 0 0  0 0 0 1 0" ;;
        *) die "unknown effect $1" ;;
    esac
    local n=$2
    [ "$n" != "-" ] || die "an effect needs a size"
    cat > "$work/effect.svg" <<EOF
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="$n" height="$n">
<filter id="f" color-interpolation-filters="sRGB"><feColorMatrix type="matrix" values="$matrix"/></filter>
<image width="$n" height="$n" filter="url(#f)" xlink:href="data:image/png;base64,$(base64 -w0 "$3")"/>
</svg>
EOF
    rsvg-convert "$work/effect.svg" -o "$4"
}

declare -A seen=()
while read -r id size src fx rest; do
    case "$id" in ''|'#'*) continue ;; esac
    [ -n "$fx" ] && [ -z "$rest" ] || die "bad line for '$id' in $list"
    [ -z "${seen[$id]:-}" ] || die "art id $id listed twice"
    seen[$id]=1
    if [ "$fx" = "-" ]; then
        base "$src" "$size" "$pics/$id.png"
    else
        base "$src" "$size" "$work/plain.png"
        effect "$fx" "$size" "$work/plain.png" "$pics/$id.png"
    fi
done < "$list"

[ ${#seen[@]} -gt 0 ] || die "no art ids in $list"

# A fixed time and sorted members keep the archive the same from build to build.
find "$pics" -type f -exec touch -d '2000-01-01 00:00:00 UTC' {} +
rm -f "$output.tmp"
(cd "$pics" && LC_ALL=C ls | TZ=UTC zip -q -X -D -9 "$output.tmp" -@)
mv -f "$output.tmp" "$output"
