#!/usr/bin/env python3
"""Every command shown in a ```sh block of README.md and docs/*.md runs as
written, so the documentation cannot drift from the programs.

Usage: docs_commands_test.py SOURCE_DIR BIN_DIR

Each block runs in one shell, in a fresh temporary folder (so a block may
make the files it uses), with BIN_DIR first on PATH; `build/bin/` means
BIN_DIR and `examples/` the source's examples. A command of ours that talks
to a device and names no --simulate gets `--simulate CHIP` (the chip of its
--chip, else ZT32A05) so it runs without hardware; `program` also gets
--virtual-time. Lines running ./dev are left out (they are the build itself).

An HTML comment on the line just before a block's fence steers it, unseen in
the rendered page:
  <!-- docs-test: not run: REASON -->   the block is not run (it installs a
      package, needs an X11 display, or an installed program); REASON is
      required so that every skipped block says why.
  <!-- docs-test: setup: COMMAND -->    COMMAND runs first in the block's
      folder, to make the user's own files the block works on.
"""
import os
import re
import subprocess
import sys
import tempfile

DEVICE_COMMANDS = ("devices", "probe", "program")


MARK = re.compile(r"<!-- docs-test: (not run|setup): (.+?) -->\n```sh\n$")


def blocks(path):
    """(first line, body, mark, mark text) of each sh block; mark is None,
    'not run' or 'setup'."""
    text = open(path, encoding="utf-8").read()
    for match in re.finditer(r"^```sh\n(.*?)^```", text, re.M | re.S):
        head = text[:match.start() + len("```sh\n")]
        mark = MARK.search(head[-600:])
        yield (text.count("\n", 0, match.start()) + 2, match.group(1),
               mark.group(1) if mark else None, mark.group(2).strip() if mark else "")


def adapt(line, source, bin_dir):
    line = line.replace("build/bin/", bin_dir + "/").replace(" examples/", " " + source + "/examples/")
    words = line.split()
    ours = [i for i, w in enumerate(words) if os.path.basename(w).startswith("isptool-")]
    if not ours or "--simulate" in line:
        return line
    after = words[ours[0] + 1:]
    if not after or after[0] not in DEVICE_COMMANDS:
        return line
    chip = after[after.index("--chip") + 1] if "--chip" in after else "ZT32A05"
    extra = " --simulate " + chip + (" --virtual-time" if after[0] == "program" else "")
    command, hash_, comment = line.partition(" #")
    return command.rstrip() + extra + (hash_ + comment if hash_ else "")


def main():
    source, bin_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    docs = [os.path.join(source, "README.md")]
    docs += sorted(os.path.join(source, "docs", f) for f in os.listdir(os.path.join(source, "docs")) if f.endswith(".md"))
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
    failures, ran, skipped = [], 0, 0
    for doc in docs:
        for first_line, body, mark, mark_text in blocks(doc):
            lines = [l for l in body.splitlines() if l.strip() and not l.lstrip().startswith(("./dev", "#"))]
            if not lines:
                continue
            if mark == "not run":
                skipped += 1
                continue
            with tempfile.TemporaryDirectory(prefix="isptool-docs-") as work:
                if mark == "setup":
                    r = subprocess.run(["bash", "-c", mark_text], cwd=work, env=env, capture_output=True, text=True,
                                       timeout=120)
                    if r.returncode != 0:
                        failures.append(f"{os.path.relpath(doc, source)} (block at line {first_line}): setup failed\n"
                                        f"  ran: {mark_text}\n  exit {r.returncode}\n  {r.stderr.strip()}")
                        continue
                for n, line in enumerate(lines):
                    command = adapt(line, source, bin_dir)
                    r = subprocess.run(["bash", "-c", command], cwd=work, env=env, capture_output=True, text=True,
                                       timeout=120)
                    ran += 1
                    if r.returncode != 0:
                        failures.append(f"{os.path.relpath(doc, source)} (block at line {first_line}): {line}\n"
                                        f"  ran: {command}\n  exit {r.returncode}\n  {r.stderr.strip()}")
    for f in failures:
        print(f, file=sys.stderr)
    print(f"{ran} documented commands run, {len(failures)} failed, {skipped} blocks marked not run")
    return 1 if failures or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
