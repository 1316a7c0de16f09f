#!/usr/bin/env bash
# Whole-process load time of the largest chip's image (ZT34A01, 504 KiB) as
# Intel HEX (16-byte records, about 1.4 MB of text): `isptool-cli info` side by side with
# `objcopy -I ihex -O binary` (binutils) and srec_cat (srecord), in one
# hyperfine run. objcopy and srec_cat also write the binary; the
# `--dump-image` row does the same for a like-for-like comparison. The
# medians and each tool's median over `isptool-cli info`'s close the report
# (the goal: objcopy at least 5 times the time of info, start-up included).
#
# usage: bench/hex_load_compare.sh [BUILD_DIR] [extra hyperfine options, e.g. --min-runs 200]
#        BUILD_DIR defaults to build (the release preset); use an optimised build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
cli="$build/bin/isptool-cli"
for tool in hyperfine srec_cat objcopy; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done
[ -x "$cli" ] || { echo "$cli is missing: build isptool-cli first" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
size=516096  # 0x7E000, the flash of ZT34A01
head -c $size /dev/urandom >"$tmp/img.bin"
srec_cat "$tmp/img.bin" -Binary -o "$tmp/img.hex" -Intel -Output_Block_Size 16
echo "input: $(stat -c %s "$tmp/img.hex") bytes of HEX text"

# The loads must agree before their speed means anything (the dump is the
# whole 1 MiB image; its first $size bytes are the file's).
"$cli" info --chip ZT34A01 --dump-image "$tmp/cli.bin" "$tmp/img.hex" >/dev/null
objcopy -I ihex -O binary "$tmp/img.hex" "$tmp/objcopy.bin"
cmp -n $size "$tmp/cli.bin" "$tmp/objcopy.bin" && cmp "$tmp/img.bin" "$tmp/objcopy.bin"

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup 5 -N --export-json "$tmp/times.json" "$@" \
  -n "isptool-cli info" "$cli info --chip ZT34A01 $tmp/img.hex" \
  -n "isptool-cli info --dump-image" "$cli info --chip ZT34A01 --dump-image $tmp/cli.bin $tmp/img.hex" \
  -n "objcopy -I ihex -O binary" "objcopy -I ihex -O binary $tmp/img.hex $tmp/objcopy.bin" \
  -n "srec_cat -Intel to -Binary" "srec_cat $tmp/img.hex -Intel -o $tmp/srec.bin -Binary"
python3 - "$tmp/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
info = results[0]["median"]
for r in results:
    print(f"{r['command']:32} median {r['median'] * 1000:7.3f} ms  {r['median'] / info:5.2f} x info")
PY
