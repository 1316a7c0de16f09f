#!/usr/bin/env python3
"""Writes a program's man page from its own --help, so the page says what the
program does today.

    make_man.py [--no-help] PROGRAM INCLUDE VERSION OUTPUT.1.gz

help2man makes the page from `PROGRAM --help`, with INCLUDE (help2man's
include format: [SECTION] then roff text) for what the help does not say:
exit status, environment, files, examples. A program with subcommands gets a
COMMANDS section made from each subcommand's --help. A program without a
working --help (a window that takes no options) gets its page from INCLUDE
alone: say so with --no-help rather than have it started. The page is written gzip-compressed without a time stamp, as Debian
installs man pages.
"""
import gzip
import os
import re
import subprocess
import sys
import tempfile

HELP_TIMEOUT_S = 10


def program_env():
    env = dict(os.environ)
    # A window program must not need a display to print its help, nor reach
    # the user's display.
    env["QT_QPA_PLATFORM"] = "offscreen"
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("ISPTOOL_SIMULATE", None)
    env.pop("ISPTOOL_TRACE", None)
    return env


def run_help(program, *args):
    """The help text of `program args --help`, or None when it has none."""
    try:
        r = subprocess.run([program, *args, "--help"], capture_output=True, text=True, timeout=HELP_TIMEOUT_S,
                           stdin=subprocess.DEVNULL, env=program_env())
    except subprocess.TimeoutExpired:
        return None
    if r.returncode != 0 or not r.stdout.strip():
        return None
    return r.stdout


def sections(help_text):
    """[(title or None, [lines])] in order; a title is a line like "Options:"."""
    out = [(None, [])]
    for line in help_text.splitlines():
        m = re.fullmatch(r"([A-Za-z][A-Za-z ]*):", line)
        if m:
            out.append((m.group(1), []))
        else:
            out[-1][1].append(line)
    return out


def subcommands(help_text):
    for title, lines in sections(help_text):
        if title and title.lower() == "subcommands":
            return [l.split()[0] for l in lines if re.match(r"^ +[a-z]", l)]
    return []


def options(help_text):
    """Every option a help text lists: "--chip", "-o", ..."""
    found = []
    for title, lines in sections(help_text):
        if title is None or title.lower() not in ("options", "flags"):
            continue
        for line in lines:
            m = re.match(r"^ {1,8}(-\S+)", line)
            if m:
                found += [o for o in m.group(1).split(",") if o.startswith("-")]
    return found


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def entries(lines):
    """(term, description) pairs of an option or positional list, and the
    paragraphs after it. CLI11 puts a long term's description on the next
    line, indented; text at the left margin is a footer, not a description."""
    items, after = [], []
    for line in lines:
        if not line.strip():
            continue
        indent = len(line) - len(line.lstrip())
        m = re.match(r"^ +(\S.*?)(?: {2,}(\S.*))?$", line)
        if indent == 0:
            after.append(line.strip())
        elif m and indent <= 8 and not after:
            items.append([m.group(1), m.group(2) or ""])
        elif items and not after:
            items[-1][1] = (items[-1][1] + " " + line.strip()).strip()
        else:
            after.append(line.strip())
    return items, after


def command_section(program_name, program, sub):
    """roff for one subcommand, from its help."""
    text = run_help(program, sub)
    if text is None:
        raise SystemExit(f"make_man: '{program} {sub} --help' failed")
    out = [f'.SS "{roff(sub)}"']
    for title, lines in sections(text):
        if title is None:
            words = [l.strip() for l in lines if l.strip() and not l.startswith("Usage:")]
            for line in lines:
                if line.startswith("Usage:"):
                    rest = line.split(None, 2)[2] if len(line.split(None, 2)) > 2 else ""
                    out.append(f".B {roff(program_name)}")
                    out.append(roff(rest))
                    out.append(".br")
            out += [roff(w) for w in words]
            continue
        if title.lower() in ("options", "flags", "positionals"):
            items, after = entries(lines)
            for term, desc in items:
                if term.startswith("-h,--help"):
                    continue
                name, _, kind = term.partition(" ")
                out.append(".TP")
                out.append(f"\\fB{roff(name)}\\fR" + (f" {roff(kind)}" if kind else ""))
                out.append(roff(desc))
            if after:
                out.append(".PP")
                out += [roff(a) for a in after]
        else:
            out.append(f".PP\n{roff(title)}:")
            out += [roff(l.strip()) for l in lines if l.strip()]
    return "\n".join(out)


def page_from_include(name, version, include):
    """A whole page from the include file alone."""
    out = [f'.TH {name.upper()} "1" "" "{name} {version}" "User Commands"']
    for line in include.splitlines():
        m = re.fullmatch(r"\[([A-Z][A-Z ]*)\]", line.strip())
        out.append(f".SH {m.group(1)}" if m else line)
    return "\n".join(out) + "\n"


def main():
    args = sys.argv[1:]
    has_help = not (args and args[0] == "--no-help")
    if not has_help:
        args = args[1:]
    if len(args) != 4:
        raise SystemExit(__doc__)
    program, include_path, version, output = args
    name = os.path.basename(program)
    with open(include_path, encoding="utf-8") as f:
        include = f.read()

    top = run_help(program) if has_help else None
    if has_help and top is None:
        raise SystemExit(f"make_man: '{program} --help' failed")
    if top is None:
        page = page_from_include(name, version, include)
    else:
        subs = subcommands(top)
        extra = include
        if subs:
            extra += "\n[COMMANDS]\n" + "\n".join(command_section(name, program, s) for s in subs) + "\n"
        with tempfile.TemporaryDirectory() as tmp:
            inc = os.path.join(tmp, "page.h2m")
            out = os.path.join(tmp, "page.1")
            with open(inc, "w", encoding="utf-8") as f:
                f.write(extra)
            # help2man runs the program by this name; --version-string keeps
            # it from needing a --version.
            subprocess.run(["help2man", "--no-info", "--no-discard-stderr", "--section=1",
                            f"--version-string={version}", f"--include={inc}", f"--output={out}", program],
                           check=True, env=program_env(), timeout=60)
            with open(out, encoding="utf-8") as f:
                page = f.read()
    # No time stamp in the archive, so a rebuild gives the same bytes.
    with open(output, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as gz:
        gz.write(page.encode("utf-8"))


if __name__ == "__main__":
    main()
