#!/bin/busybox sh
# The end-to-end scenarios, run inside the VM as its /init: the simulated
# device becomes a real hidraw node through isptool-uhid, and isptool-cli
# talks to it through the kernel, hidapi and our hidraw backend.
#
# Prints "E2E PLAN <n>", then one "E2E PASS <name>" or "E2E FAIL <name>:
# <why>" per scenario, then "E2E DONE", and powers the VM off.
/bin/busybox --install -s /bin
export PATH=/e2e/bin:/bin
export HOME=/tmp TMPDIR=/tmp
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
chmod 1777 /tmp

PASSED=0
FAILED=0
pass() { echo "E2E PASS $1"; PASSED=$((PASSED + 1)); }
fail() { echo "E2E FAIL $1: $2"; FAILED=$((FAILED + 1)); }
# Shows a file, indented, after a failure.
show() { [ -f "$1" ] && tail -n "${2:-15}" "$1" | sed 's/^/    | /'; }
finish() {
    echo "E2E DONE passed=$PASSED failed=$FAILED"
    sync
    poweroff -f
}

for m in $(cat /e2e/modules/order); do
    insmod "/e2e/modules/$m.ko" || { fail setup "insmod $m"; finish; }
done
[ -c /dev/uhid ] || { fail setup "no /dev/uhid"; finish; }

. /e2e/scenarios.sh
finish
