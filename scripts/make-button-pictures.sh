#!/bin/sh
# Draws the transport-button pictures of the "Minimal" style (data/Style/Minimal and its "2x"
# folder) with ffmpeg: a white glyph on a rounded square whose colour tells the state
# (N normal, N_1 mouse over, N_2 down and mouse over, N_3 down for the check buttons).
set -eu
out="${1:-$(dirname "$0")/../data/Style/Minimal}"
mkdir -p "$out/2x"

glyph() {
    case "$1" in
    play) echo "gte(u,0.36)*lte(u,0.68)*lte(abs(v-0.5),(0.68-u)*0.9)" ;;
    pause) echo "(between(u,0.33,0.45)+between(u,0.55,0.67))*between(v,0.3,0.7)" ;;
    stop) echo "between(u,0.32,0.68)*between(v,0.32,0.68)" ;;
    next) echo "gte(u,0.3)*lte(u,0.6)*lte(abs(v-0.5),(0.6-u))+between(u,0.62,0.7)*between(v,0.3,0.7)" ;;
    prev) echo "gte(1-u,0.3)*lte(1-u,0.6)*lte(abs(v-0.5),(u-0.4))+between(1-u,0.62,0.7)*between(v,0.3,0.7)" ;;
    break) echo "between(u,0.3,0.7)*between(v,0.46,0.54)+between(u,0.62,0.7)*between(v,0.3,0.7)" ;;
    shuffle) echo "lte(abs(u-v),0.05)*between(u,0.3,0.7)+lte(abs(u+v-1),0.05)*between(u,0.3,0.7)" ;;
    repeat) echo "between(hypot(u-0.5,v-0.5),0.15,0.22)" ;;
    repeatlist) echo "between(hypot(u-0.5,v-0.5),0.15,0.22)+lte(hypot(u-0.5,v-0.5),0.06)" ;;
    esac
}

# Background grey (or blue for the down states) per suffix.
bg() {
    case "$1" in
    "") echo 58 ;;
    _1) echo 80 ;;
    _2) echo 47 111 176 ;;
    _3) echo 40 90 144 ;;
    esac
}

draw() { # name suffix size file
    g=$(glyph "$1")
    set -- "$1" "$2" "$3" "$4" $(bg "$2")
    r=$5; gg=${6:-$5}; b=${7:-$5}
    inside="lte(hypot(max(abs(u-0.5)-0.38,0),max(abs(v-0.5)-0.38,0)),0.1)"
    # "u" and "v" also occur inside function names: expand only the two variables.
    ff=$(printf '%s' "$g" | sed "s/\bu\b/(X+0.5)\/W/g; s/\bv\b/(Y+0.5)\/H/g")
    in=$(printf '%s' "$inside" | sed "s/\bu\b/(X+0.5)\/W/g; s/\bv\b/(Y+0.5)\/H/g")
    ffmpeg -v error -y -f lavfi -i "color=c=black:s=$3x$3,format=rgba" -frames:v 1 -vf \
        "geq=r='if(gt($ff,0),255,$r)':g='if(gt($ff,0),255,$gg)':b='if(gt($ff,0),255,$b)':a='if(gt($in,0),255,0)'" \
        "$4"
}

for n in play pause stop next prev break shuffle repeat repeatlist; do
    suffixes='"" _1 _2'
    case "$n" in break | shuffle | repeat | repeatlist) suffixes='"" _1 _2 _3' ;; esac
    eval "set -- $suffixes"
    for s in "$@"; do
        draw "$n" "$s" 40 "$out/$n$s.png"
        draw "$n" "$s" 80 "$out/2x/$n$s.png"
    done
done
