#!/bin/sh
# Several units at once against one unit alone, in real time: 4 simulated
# ZT32A05 units programmed with `program --all`, then one unit, each run
# RUNS times (default 3); prints the medians and their ratio (goal <= 1.05).
# Usage: bench/gang_compare.sh [build/bin/isptool-cli] [RUNS]
set -eu
CLI=${1:-build/bin/isptool-cli}
RUNS=${2:-3}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
printf ':0400000001020304F2\n:00000001FF\n' > "$DIR/fw.hex"
time_of() {
    start=$(date +%s.%N)
    "$CLI" program --chip ZT32A05 --file "$DIR/fw.hex" -q "$@" > /dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
one=$(for i in $(seq "$RUNS"); do time_of --simulate ZT32A05; done | median)
four=$(for i in $(seq "$RUNS"); do time_of --all --simulate 'ZT32A05+ZT32A05+ZT32A05+ZT32A05'; done | median)
printf 'one unit:   %.3f s (median of %s)\n' "$one" "$RUNS"
printf 'four units: %.3f s (median of %s)\n' "$four" "$RUNS"
printf 'ratio:      %.4f (goal <= 1.05)\n' "$(echo "$four / $one" | bc -l)"
