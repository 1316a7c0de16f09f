#!/usr/bin/env bash
# End to end through a real kernel: boots Debian's own kernel in QEMU (TCG)
# with a small busybox initramfs holding the built programs, and runs the
# scenarios of scenarios.sh there, where isptool-uhid turns the simulated
# device into a real hidraw node.
#
# usage: tests/e2e/run.sh BUILD_DIR     (./dev e2e calls it)
#
# Cached under BUILD_DIR/e2e/kernel: the kernel package that linux-image-amd64
# resolves to, its uncompressed vmlinux (booted through its PVH entry; the
# bzImage's decompressor costs seconds under TCG) and the modules hid, uhid
# and hid-generic with their dependencies. The initramfs is made anew each
# run from the programs in BUILD_DIR/bin.
#
# Fails on any FAIL line, on fewer PASS lines than the plan, and when the VM
# does not finish in time (QEMU can pause instead of exiting: always under
# timeout).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
work=$build/e2e
vm_seconds=${ISPTOOL_E2E_TIMEOUT:-900}
verbose=""
[ "${ISPTOOL_E2E_VERBOSE:-0}" = 1 ] && verbose=" isptool.e2e_verbose=1"
[ -n "${ISPTOOL_E2E_ONLY:-}" ] && verbose="$verbose isptool.e2e_only=${ISPTOOL_E2E_ONLY// /,}"
mkdir -p "$work"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# --- the guest kernel and its modules (cached) -------------------------------

# Under pipefail a reader that stops early fails the whole pipeline when the
# writer then gets SIGPIPE, so every reader below reads to the end.
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ && !found {print $2; found = 1}'
}

# Downloads package $1 into $2; false when apt cannot get it.
download() {
    # apt-get download as root warns that _apt cannot write the folder; it
    # downloads all the same.
    (cd "$2" && apt-get download -q "$1" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
    ls "$2"/*.deb > /dev/null 2>&1
}

prepare_kernel() {
    local kdir=$work/kernel pkg deb
    pkg=$(kernel_package)
    if [ -n "$pkg" ] && [ -f "$kdir/vmlinux" ] && [ "$(cat "$kdir/package" 2>/dev/null)" = "$pkg" ]; then return 0; fi
    rm -rf "$kdir"
    mkdir -p "$kdir/download" "$kdir/modules"
    if [ -z "$pkg" ] || ! download "$pkg" "$kdir/download"; then
        # No package lists yet, or old ones naming a kernel the archive has
        # replaced since.
        $sudo apt-get update -qq
        pkg=$(kernel_package)
        [ -n "$pkg" ] || { echo "e2e: linux-image-amd64 names no kernel package" >&2; return 1; }
        download "$pkg" "$kdir/download" || { echo "e2e: cannot download $pkg" >&2; return 1; }
    fi
    echo "e2e: preparing the guest kernel from $pkg"
    local debs=("$kdir"/download/*.deb)
    deb=${debs[0]}
    dpkg-deb --fsys-tarfile "$deb" |
        tar -x -C "$kdir/download" --wildcards './boot/vmlinuz-*' './lib/modules/*/kernel/drivers/hid/*'
    python3 "$here/extract_vmlinux.py" "$kdir"/download/boot/vmlinuz-* "$kdir/vmlinux"

    # The three modules and whatever they depend on, dependencies first. The
    # package carries no modules.dep (depmod makes it on install): each
    # module's own "depends=" field says the same.
    local moddir order=()
    moddir=$(echo "$kdir"/download/lib/modules/*/kernel/drivers/hid)
    add_module() {
        local name=$1 file deps d
        for d in "${order[@]}"; do [ "$d" = "$name" ] && return 0; done
        file=$moddir/$name.ko
        [ -f "$file" ] || { echo "e2e: module $name is not in $pkg's drivers/hid" >&2; return 1; }
        deps=$(tr '\0' '\n' < "$file" | sed -n 's/^depends=//p')
        deps=${deps%%$'\n'*}
        for d in ${deps//,/ }; do add_module "${d//_/-}"; done
        cp "$file" "$kdir/modules/"
        order+=("$name")
    }
    add_module hid
    add_module uhid
    add_module hid-generic
    printf '%s\n' "${order[@]}" > "$kdir/modules/order"
    rm -rf "$kdir/download"
    echo "$pkg" > "$kdir/package"
}

# --- the initramfs --------------------------------------------------------------

# Copies a program and its shared libraries (the dynamic loader included)
# into the guest tree.
copy_with_libraries() {
    local program=$1 to=$2
    strip --strip-debug -o "$to" "$program"
    copy_libraries_of "$program"
}

copy_libraries_of() {
    local lib
    for lib in $(ldd "$1" | grep -o '/[^ ]*'); do
        [ -e "$root$lib" ] && continue
        mkdir -p "$root$(dirname "$lib")"
        cp -L "$lib" "$root$lib"
    done
}

# The libraries the programs load only when a command talks to a device
# or reads a ZIP file (core/base/SharedLibrary.h),
# which ldd does not list: each with its own.
copy_loaded_libraries() {
    local soname path
    for soname in libhidapi-hidraw.so.0 libudev.so.1 libminizip.so.1; do
        path=$(/sbin/ldconfig -p | awk -v n="$soname" '$1 == n && /x86-64/ && !found {print $NF; found = 1}')
        [ -n "$path" ] || { echo "e2e: $soname is not installed" >&2; return 1; }
        mkdir -p "$root$(dirname "$path")"
        cp -L "$path" "$root$path"
        copy_libraries_of "$path"
    done
}

make_initramfs() {
    if ldd /bin/busybox > /dev/null 2>&1; then
        echo "e2e: /bin/busybox is linked dynamically; the guest needs busybox-static" >&2
        return 1
    fi
    root=$work/root
    rm -rf "$root"
    mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,e2e/bin,e2e/modules}
    cp /bin/busybox "$root/bin/busybox"
    cp "$work/kernel/modules/"* "$root/e2e/modules/"
    copy_with_libraries "$build/bin/isptool-cli" "$root/e2e/bin/isptool-cli"
    copy_with_libraries "$build/bin/isptool-uhid" "$root/e2e/bin/isptool-uhid"
    copy_loaded_libraries
    # The sample updater of ./dev run, packed anew from the stripped program.
    "$build/bin/isptool-pack" build --program "$root/e2e/bin/isptool-cli" \
        --product "$build/examples/sample-isptool-cli" -o "$root/e2e/bin/isptool-sample-cli" > /dev/null
    # A firmware for the 8-byte row: a whole ZT8A01 file whose first 16 bytes
    # hold the erased value (the updater never sends them), program words up
    # to its checksum length, then zeros (an empty version stamp) and an
    # erased code option.
    python3 - "$root/e2e/demo.zt8" <<'PY'
import sys
header = b"ZT8 firmware for ZT8A01".ljust(256, b"\0")
data = bytes([0xFF] * 16) + bytes((i * 7 + 3) & 0xFF for i in range(16, 0x4000))
data += bytes(0x5000 - 8 - len(data)) + bytes([0xFF] * 8)
open(sys.argv[1], "wb").write(header + data)
PY
    printf 'root:x:0:0:root:/tmp:/bin/sh\ntester:x:1000:1000:tester:/tmp:/bin/sh\n' > "$root/etc/passwd"
    printf 'root:x:0:\ntester:x:1000:\n' > "$root/etc/group"
    cp "$here/scenarios.sh" "$root/e2e/scenarios.sh"
    cp "$here/guest.sh" "$root/init"
    chmod 755 "$root/init"
    (cd "$root" && find . | cpio -o -H newc --quiet) > "$work/initramfs.cpio"
}

# --- the run ----------------------------------------------------------------------

prepare_kernel
make_initramfs
echo "e2e: booting $(cat "$work/kernel/package") ($(du -m "$work/initramfs.cpio" | cut -f1) MB initramfs)"
console=$work/console.log
set +e
timeout -k 10 "$vm_seconds" qemu-system-x86_64 -machine q35 -accel tcg -m 1024 -smp 1 \
    -display none -monitor none -serial stdio -no-reboot \
    -kernel "$work/kernel/vmlinux" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1$verbose" < /dev/null 2>&1 | tr -d '\r' | tee "$console"
qemu_rc=${PIPESTATUS[0]}
set -e

plan=$(sed -n 's/^E2E PLAN \([0-9]*\).*/\1/p' "$console")
plan=${plan%%$'\n'*}
passed=$(grep -c '^E2E PASS ' "$console" || true)
failed=$(grep -c '^E2E FAIL ' "$console" || true)
status=0
if [ "$qemu_rc" -eq 124 ] || [ "$qemu_rc" -eq 137 ]; then
    echo "e2e: the VM did not finish within $vm_seconds s" >&2
    status=1
elif ! grep -q '^E2E DONE' "$console"; then
    echo "e2e: the VM stopped before the scenarios ended (QEMU exit code $qemu_rc)" >&2
    status=1
fi
if [ -z "$plan" ] || [ "$passed" -lt "$plan" ]; then
    echo "e2e: $passed of ${plan:-?} scenarios passed" >&2
    status=1
fi
[ "$failed" -eq 0 ] || status=1
echo "e2e: $passed passed, $failed failed"
exit $status
