#!/usr/bin/env bash
# One simulated ZT32A05 programmed in real time, wall time over the run's
# mandated floor: on the machine as it is, then with both cores loaded by
# `stress-ng --cpu 2`, with the worker in the real-time class, with it
# turned off (ISPTOOL_REALTIME=off: the nice raise only, no memory lock) and,
# when run as root, as a station that grants nothing (CAP_SYS_NICE and
# CAP_IPC_LOCK dropped by setpriv: not even the nice raise).
#
# The floor is the sum of the run's mandated waits: the same run in virtual
# time, where only the waits move the clock, reports it as its run time.
# Real-time scheduling needs CAP_SYS_NICE or an rtprio limit (README,
# "Production stations"); `-v` of each run says what the worker got.
#
# usage: bench/run_under_load.sh [BUILD_DIR] [RUNS]
#        BUILD_DIR defaults to build; RUNS (3) runs of each kind under load.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
cli="$build/bin/isptool-cli"
for tool in stress-ng python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done
[ -x "$cli" ] || { echo "$cli is missing: build isptool-cli first" >&2; exit 2; }

tmp=$(mktemp -d)
stress=
cleanup() {
  [ -n "$stress" ] && kill "$stress" 2>/dev/null && wait "$stress" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
# 64 KiB, the whole flash of ZT32A05, so every frame is sent.
head -c 65536 /dev/urandom >"$tmp/fw.bin"
args=(program --chip ZT32A05 --simulate ZT32A05 --file "$tmp/fw.bin" --quiet)

floor=$("$cli" "${args[@]}" --virtual-time --json |
  python3 -c 'import json,sys; print([e for e in map(json.loads, sys.stdin) if e["event"] == "result"][0]["seconds"])')
echo "mandated floor: $floor s (the run in virtual time)"

# Wall time of one whole run in seconds; what the worker got goes to $tmp/got.
run() {
  local start end
  start=$(date +%s%N)
  "$@" "$cli" "${args[@]}" --verbose 2>"$tmp/err" >/dev/null
  end=$(date +%s%N)
  grep -E '^(worker|memory):' "$tmp/err" | paste -sd ';' >"$tmp/got"
  python3 -c "print(($end - $start) / 1e9)"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
ratio() { python3 -c "print(f'{$1 / $floor:.4f}')"; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
idle=$(run env)
echo "as the machine is, real-time: $idle s, ratio $(ratio "$idle")  [$(cat "$tmp/got")]"

stress-ng --cpu 2 --quiet &
stress=$!
sleep 2
rt=() off=() none=()
ungranted=
[ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && ungranted=yes
for ((i = 0; i < runs; i++)); do
  rt+=("$(run env)"); rtGot=$(cat "$tmp/got")
  off+=("$(run env ISPTOOL_REALTIME=off)"); offGot=$(cat "$tmp/got")
  if [ -n "$ungranted" ]; then
    none+=("$(run setpriv --bounding-set -sys_nice,-ipc_lock --inh-caps -sys_nice,-ipc_lock)"); noneGot=$(cat "$tmp/got")
  fi
done
echo "load during: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "stress-ng --cpu 2, real-time: runs ${rt[*]} s, median $(median "${rt[@]}") s, ratio $(ratio "$(median "${rt[@]}")")  [$rtGot]"
echo "stress-ng --cpu 2, without:   runs ${off[*]} s, median $(median "${off[@]}") s, ratio $(ratio "$(median "${off[@]}")")  [$offGot]"
if [ -n "$ungranted" ]; then
  echo "stress-ng --cpu 2, no grants:  runs ${none[*]} s, median $(median "${none[@]}") s, ratio $(ratio "$(median "${none[@]}")")  [$noneGot]"
fi
