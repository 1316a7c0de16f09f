#!/usr/bin/env bash
# The bash completion of isptool-cli and isptool-pack, as bash calls it: the
# installed files sourced into a bare shell (no bash-completion package), the
# function that `complete -p` names called with COMP_WORDS and COMP_CWORD.
#   completion_test.sh PREFIX   (PREFIX/bin, PREFIX/share/bash-completion/completions)
set -u
prefix=$1
export PATH="$prefix/bin:$PATH"
completions="$prefix/share/bash-completion/completions"
failures=0

for program in isptool-cli isptool-pack; do
    [ -r "$completions/$program" ] || { echo "no completion file for $program"; exit 1; }
done
# shellcheck source=/dev/null
. "$completions/isptool-cli"
. "$completions/isptool-pack"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/fw.hex" "$work/fw.bin"
mkdir "$work/product"

# check EXPECTED... -- WORD...: the completions of the last word hold
# every EXPECTED word.
check() {
    local expected=() words=()
    while [ "$1" != -- ]; do expected+=("$1"); shift; done
    shift
    words=("$@")
    local registration function
    registration=$(complete -p "${words[0]}" 2>/dev/null) || { echo "no completion registered for ${words[0]}"; failures=$((failures + 1)); return; }
    function=$(sed -n 's/.*-F \([^ ]*\).*/\1/p' <<<"$registration")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMPREPLY=()
    "$function" "${words[0]}" "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
    local want got
    for want in "${expected[@]}"; do
        got=0
        for c in "${COMPREPLY[@]}"; do [ "$c" = "$want" ] && got=1; done
        if [ $got = 0 ]; then
            echo "'${words[*]}': expected '$want' among: ${COMPREPLY[*]:-(nothing)}"
            failures=$((failures + 1))
        fi
    done
}

# check_exact EXPECTED... -- WORD...: exactly those completions, any order.
check_exact() {
    local n=0 arg
    for arg in "$@"; do [ "$arg" = -- ] && break; n=$((n + 1)); done
    check "$@"
    if [ ${#COMPREPLY[@]} -ne $n ]; then
        echo "'${*:n+2}': expected exactly $n completions, got: ${COMPREPLY[*]:-(nothing)}"
        failures=$((failures + 1))
    fi
}

check_exact chips devices probe info program -- isptool-cli ''
check_exact program probe -- isptool-cli pr
check --help --version -- isptool-cli --
check --chip --file --rolling-code --simulate -- isptool-cli program --
check_exact --chip -- isptool-cli program --ch
check ZT32A05 -- isptool-cli program --chip ZT32
check_exact ZT32A05 -- isptool-cli program --chip ZT32A05  # model names only, no other words of `chips`
check_exact ZT32A01 -- isptool-pack build --chip ZT32A01
check ZT32A05 -- isptool-cli probe --simulate ZT32
check_exact "$work/fw.bin" "$work/fw.hex" -- isptool-cli program --chip ZT32A05 --file "$work/fw"
check_exact hex -- isptool-cli info --type h
check "$work/fw.hex" -- isptool-cli info --chip ZT32A05 "$work/fw.h"
check_exact build -- isptool-pack b
check_exact --udev-rule -- isptool-pack build --udev
check ZT32A05 -- isptool-pack build --chip ZT32
check_exact "$work/product" -- isptool-pack build --product "$work/pro"
check --item --all -- isptool-pack extract x --

exit $((failures > 0))
