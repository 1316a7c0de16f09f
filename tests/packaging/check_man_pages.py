#!/usr/bin/env python3
"""Every installed program has a man page, the page has the sections a user
looks for, and every option the program's --help lists (of the program and of
each subcommand) appears in it.

    check_man_pages.py PREFIX [PROGRAM-WITHOUT-HELP...]

PREFIX is an installed tree (PREFIX/bin, PREFIX/share/man/man1).
"""
import gzip
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "man"))
import make_man  # noqa: E402  (the same reading of a help text as the page maker's)

SECTIONS = ["NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"]


def plain(roff):
    """The page's text with the font changes and escapes of roff taken out."""
    text = re.sub(r"\\f(\[[^]]*\]|.)", "", roff)
    return text.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "").replace("\\/", "").replace("\\,", "")


def main():
    prefix, without_help = sys.argv[1], set(sys.argv[2:])
    faults = []
    programs = sorted(os.listdir(os.path.join(prefix, "bin")))
    if not programs:
        faults.append("no programs installed")
    for name in programs:
        page_path = os.path.join(prefix, "share", "man", "man1", name + ".1.gz")
        if not os.path.exists(page_path):
            faults.append(f"{name}: no man page {page_path}")
            continue
        with gzip.open(page_path, "rt", encoding="utf-8") as f:
            roff = f.read()
        text = plain(roff)
        heads = {plain(m).strip('"') for m in re.findall(r"^\.SH (.*)$", roff, re.M)}
        for section in SECTIONS:
            if section not in heads:
                faults.append(f"{name}: the man page has no {section} section")
        if name in without_help:
            continue
        program = os.path.join(prefix, "bin", name)
        top = make_man.run_help(program)
        if top is None:
            faults.append(f"{name}: --help fails")
            continue
        helps = [("", top)] + [(sub, make_man.run_help(program, sub)) for sub in make_man.subcommands(top)]
        for sub, help_text in helps:
            if help_text is None:
                faults.append(f"{name} {sub}: --help fails")
                continue
            if sub and not re.search(rf"^\.SS \"?{re.escape(make_man.roff(sub))}\"?$", roff, re.M):
                faults.append(f"{name}: the man page does not describe the subcommand {sub}")
            for option in make_man.options(help_text):
                if not re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", text):
                    faults.append(f"{name} {sub}: option {option} is not in the man page")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
