# The scenarios, sourced by guest.sh inside the VM (busybox sh). Each one
# starts isptool-uhid with a simulated device, drives it with isptool-cli
# through the real kernel and reports PASS or FAIL.

# --- helpers -------------------------------------------------------------------

# With isptool.e2e_verbose=1 on the kernel command line (ISPTOOL_E2E_VERBOSE=1
# on the host), every command's output is shown, not only a failed one's.
VERBOSE=0
grep -q 'isptool.e2e_verbose=1' /proc/cmdline && VERBOSE=1

UHID_PID=
UHID_LOG=/tmp/uhid.log

# start_uhid DESCRIPTION: the device(s), in the background.
start_uhid() {
    isptool-uhid "$1" > "$UHID_LOG" 2>&1 &
    UHID_PID=$!
}

# stop_uhid: ends it and waits until its nodes have gone.
stop_uhid() {
    [ -n "$UHID_PID" ] || return 0
    kill "$UHID_PID" 2>/dev/null
    wait "$UHID_PID" 2>/dev/null
    UHID_PID=
    [ "$VERBOSE" -eq 1 ] && { echo "  isptool-uhid:"; show "$UHID_LOG" 12; }
    i=0
    while ls /sys/class/hidraw/ 2>/dev/null | grep -q . && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
}

# find_node VID PID: prints the /dev/hidrawN of the first node with that
# USB ID (hex, upper case), from sysfs.
find_node() {
    for u in /sys/class/hidraw/*/device/uevent; do
        [ -e "$u" ] || continue
        if grep -q "^HID_ID=0003:0000$1:0000$2\$" "$u"; then
            n=${u#/sys/class/hidraw/}
            n=/dev/${n%%/*}
            [ -c "$n" ] && { echo "$n"; return 0; }
        fi
    done
    return 1
}

# wait_node VID PID: as find_node, waiting up to 10 s for it.
wait_node() {
    i=0
    while [ $i -lt 100 ]; do
        find_node "$1" "$2" && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

# run OUT SECONDS COMMAND...: runs it with a time limit, output in OUT;
# sets RC and ELAPSED (seconds). A run cut off by the limit has RC 124.
run() {
    out=$1 limit=$2
    shift 2
    t0=$(date +%s)
    timeout "$limit" "$@" > "$out" 2>&1
    RC=$?
    ELAPSED=$(($(date +%s) - t0))
    [ "$ELAPSED" -ge "$limit" ] && RC=124
    [ "$VERBOSE" -eq 1 ] && { echo "  \$ $* -> exit code $RC after ${ELAPSED}s"; show "$out" 12; }
    return 0
}

# run_as_user OUT SECONDS COMMAND...: as run, as the unprivileged user.
run_as_user() {
    out=$1 limit=$2
    shift 2
    t0=$(date +%s)
    timeout "$limit" su tester -s /bin/sh -c "$*" > "$out" 2>&1
    RC=$?
    ELAPSED=$(($(date +%s) - t0))
    [ "$ELAPSED" -ge "$limit" ] && RC=124
    [ "$VERBOSE" -eq 1 ] && { echo "  \$ $* -> exit code $RC after ${ELAPSED}s"; show "$out" 12; }
    return 0
}

# The set-feature transfers of a trace, in order, without their times.
writes() { grep -E '^[0-9.]+ W' "$1" | cut -d' ' -f2-; }
reads() { grep -E '^[0-9.]+ R' "$1" | cut -d' ' -f2-; }

# compare_traces NAME REAL SIMULATED: the same writes in the same order.
compare_traces() {
    writes "$2" > /tmp/w.real
    writes "$3" > /tmp/w.sim
    n=$(wc -l < /tmp/w.real)
    if [ "$n" -gt 0 ] && cmp -s /tmp/w.real /tmp/w.sim; then
        pass "$1 ($n writes equal)"
    else
        fail "$1" "the writes differ ($n through the kernel, $(wc -l < /tmp/w.sim) simulated)"
        diff /tmp/w.real /tmp/w.sim | head -n 10 | sed 's/^/    | /'
    fi
    reads "$2" > /tmp/r.real
    reads "$3" > /tmp/r.sim
    cmp -s /tmp/r.real /tmp/r.sim || echo "E2E NOTE $1: the reads differ: $(diff /tmp/r.real /tmp/r.sim | grep -c '^[-+][^-+]') lines"
}

# boot_pid MODEL: the boot-loader PID of a model, from the chip table.
boot_pid() { isptool-cli chips | grep "^$1 " | sed 's/.*boot-id=5EA1:\([0-9A-F]*\).*/\1/'; }

# --- scenarios ------------------------------------------------------------------

# The scenarios, each with the number of result lines it gives.
SCENARIOS="program_64:2 program_8:2 devices_probe:2 permission:1 vanish:1 unplug:1 mute:1"
# isptool.e2e_only=NAME,... on the kernel command line (ISPTOOL_E2E_ONLY on
# the host) runs only those.
ONLY=$(sed -n 's/.*isptool\.e2e_only=\([^ ]*\).*/\1/p' /proc/cmdline | tr ',' ' ')
wanted() { [ -z "$ONLY" ] || echo " $ONLY " | grep -q " $1 "; }
plan=0
for s in $SCENARIOS; do wanted "${s%%:*}" && plan=$((plan + ${s##*:})); done
echo "E2E PLAN $plan"

# The packed sample updater of examples/ (ZT32A05, 64-byte reports) finds the
# product in user mode by its own VID:PID, sends the boot command, follows the
# device to its boot loader's new node, programs and verifies it and returns it
# to user mode.
scenario_program_64() {
    boot=$(boot_pid ZT32A05)
    start_uhid "ZT32A05:mode=user,user-pid=0x5423"
    if ! wait_node 5EA1 5423 > /dev/null; then
        fail program-64 "no hidraw node for 5EA1:5423"; show "$UHID_LOG"; stop_uhid; return
    fi
    run /tmp/p64.out 300 isptool-sample-cli program --trace /tmp/p64.trace
    stop_uhid
    if [ "$RC" -ne 0 ] || [ "$(tail -n 1 /tmp/p64.out)" != "Program successfully" ]; then
        fail program-64 "exit code $RC after ${ELAPSED}s"; show /tmp/p64.out; show "$UHID_LOG"; return
    fi
    if ! grep -q "present 5EA1:$boot " "$UHID_LOG" || [ "$(grep -c ' gone ' "$UHID_LOG")" -lt 2 ]; then
        fail program-64 "the device did not restart into its boot loader and back"; show "$UHID_LOG"; return
    fi
    pass "program-64 (${ELAPSED}s)"
    run /tmp/p64s.out 120 isptool-sample-cli program --simulate "ZT32A05:mode=user,user-pid=0x5423" \
        --virtual-time --trace /tmp/p64s.trace
    compare_traces trace-64 /tmp/p64.trace /tmp/p64s.trace
}

# An 8-byte row, from user mode, with a ZT8 file.
scenario_program_8() {
    boot=$(boot_pid ZT8A01)
    start_uhid "ZT8A01:mode=user"
    if ! wait_node 5EA1 1000 > /dev/null; then
        fail program-8 "no hidraw node for 5EA1:1000"; show "$UHID_LOG"; stop_uhid; return
    fi
    run /tmp/p8.out 300 isptool-cli program --yes --chip ZT8A01 --vid 5EA1 --pid 1000 --file /e2e/demo.zt8 \
        --trace /tmp/p8.trace
    stop_uhid
    if [ "$RC" -ne 0 ] || [ "$(tail -n 1 /tmp/p8.out)" != "Program successfully" ]; then
        fail program-8 "exit code $RC after ${ELAPSED}s"; show /tmp/p8.out; show "$UHID_LOG"; return
    fi
    if ! grep -q "present 5EA1:$boot " "$UHID_LOG"; then
        fail program-8 "the device did not restart into its boot loader"; show "$UHID_LOG"; return
    fi
    pass "program-8 (${ELAPSED}s)"
    run /tmp/p8s.out 120 isptool-cli program --yes --chip ZT8A01 --vid 5EA1 --pid 1000 --file /e2e/demo.zt8 \
        --simulate "ZT8A01:mode=user" --virtual-time --trace /tmp/p8s.trace
    compare_traces trace-8 /tmp/p8.trace /tmp/p8s.trace
}

# What the kernel's descriptor in sysfs says: 9 or 65 bytes with the ID byte,
# the report ID, and whether the device matches the chip.
scenario_devices_probe() {
    start_uhid "ZT8A01+ZT8A01:report-id=2+ZT32A05"
    i=0
    while [ "$(ls /sys/class/hidraw | wc -l)" -lt 3 ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    run /tmp/d8.out 60 isptool-cli devices --chip ZT8A01
    run /tmp/d64.out 60 isptool-cli devices --chip ZT32A05
    run /tmp/probe.out 60 isptool-cli probe --chip ZT8A01
    probe_rc=$RC
    stop_uhid
    # The match word may be followed by what the listing adds (boot-loader-of=...).
    if grep -qE '^/dev/hidraw[0-9]* 5EA1:7300 .*feature-length=9 report-id=0 .* match( |$)' /tmp/d8.out &&
        grep -qE '^/dev/hidraw[0-9]* 5EA1:7300 .*feature-length=9 report-id=2 .* no-match( |$)' /tmp/d8.out &&
        grep -qE "^/dev/hidraw[0-9]* 5EA1:$(boot_pid ZT32A05) .*feature-length=65 report-id=0 .* match( |\$)" /tmp/d64.out; then
        pass devices
    else
        fail devices "the listing does not show the descriptors' lengths and IDs"; show /tmp/d8.out; show /tmp/d64.out
    fi
    if [ "$probe_rc" -eq 0 ] && grep -q '^device: /dev/hidraw' /tmp/probe.out && grep -q '^check: OK' /tmp/probe.out; then
        pass probe
    else
        fail probe "exit code $probe_rc"; show /tmp/probe.out
    fi
}

# A node this user may not open: listed all the same (listing needs no
# access), and probe and program name the node and say permission, never
# "not found".
scenario_permission() {
    start_uhid "ZT8A01"
    node=$(wait_node 5EA1 7300)
    if [ -z "$node" ]; then fail permission "no hidraw node"; stop_uhid; return; fi
    chown 0:0 "$node"
    chmod 600 "$node"
    run_as_user /tmp/perm0.out 60 isptool-cli devices --chip ZT8A01
    run_as_user /tmp/perm.out 60 isptool-cli probe --chip ZT8A01
    probe_rc=$RC
    run_as_user /tmp/perm2.out 60 isptool-cli program --yes --chip ZT8A01 --file /e2e/demo.zt8
    stop_uhid
    if [ "$probe_rc" -ne 0 ] && [ "$probe_rc" -ne 124 ] && [ "$RC" -ne 0 ] && [ "$RC" -ne 124 ] &&
        grep -qi "permission" /tmp/perm.out && grep -q "$node" /tmp/perm.out &&
        grep -qi "permission" /tmp/perm2.out && grep -q "$node" /tmp/perm2.out &&
        ! grep -qi "not found\|Can't Find" /tmp/perm.out /tmp/perm2.out &&
        grep -q "^$node 5EA1:7300 .* match access=permission denied" /tmp/perm0.out; then
        pass permission
    else
        fail permission "exit codes $probe_rc and $RC"; show /tmp/perm0.out; show /tmp/perm.out; show /tmp/perm2.out
    fi
}

# The device leaves in the middle of the run: the run fails, says so, and
# does not hang.
scenario_vanish() {
    start_uhid "ZT8A01:vanish-at=40"
    wait_node 5EA1 7300 > /dev/null
    run /tmp/van.out 120 isptool-cli program --yes --chip ZT8A01 --file /e2e/demo.zt8
    stop_uhid
    if [ "$RC" -ne 0 ] && [ "$RC" -ne 124 ] && ! grep -q "Program successfully" /tmp/van.out &&
        grep -q " gone " "$UHID_LOG"; then
        pass "vanish (exit code $RC after ${ELAPSED}s)"
    else
        fail vanish "exit code $RC after ${ELAPSED}s"; show /tmp/van.out; show "$UHID_LOG"
    fi
}

# The same when the process behind the device is killed (an unplug at any
# moment).
scenario_unplug() {
    start_uhid "ZT8A01"
    wait_node 5EA1 7300 > /dev/null
    (sleep 2; kill -KILL "$UHID_PID") &
    killer=$!
    run /tmp/unplug.out 120 isptool-cli program --yes --chip ZT8A01 --file /e2e/demo.zt8
    wait "$killer"
    stop_uhid
    if [ "$RC" -ne 0 ] && [ "$RC" -ne 124 ] && ! grep -q "Program successfully" /tmp/unplug.out; then
        pass "unplug (exit code $RC after ${ELAPSED}s)"
    else
        fail unplug "exit code $RC after ${ELAPSED}s"; show /tmp/unplug.out
    fi
}

# A device that never answers a get-report: the kernel gives up on it, the
# run fails cleanly.
scenario_mute() {
    start_uhid "ZT8A01:mute-read=3"
    wait_node 5EA1 7300 > /dev/null
    run /tmp/mute.out 120 isptool-cli program --yes --chip ZT8A01 --file /e2e/demo.zt8
    stop_uhid
    if [ "$RC" -ne 0 ] && [ "$RC" -ne 124 ] && ! grep -q "Program successfully" /tmp/mute.out &&
        grep -Eq " [1-9][0-9]* unanswered" "$UHID_LOG"; then
        pass "mute (exit code $RC after ${ELAPSED}s)"
    else
        fail mute "exit code $RC after ${ELAPSED}s"; show /tmp/mute.out; show "$UHID_LOG"
    fi
}

for s in $SCENARIOS; do wanted "${s%%:*}" && "scenario_${s%%:*}"; done
