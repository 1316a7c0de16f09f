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
"""
import os
import re
import subprocess
import sys
import tempfile

DEVICE_COMMANDS = ("devices", "probe", "program")


def blocks(path):
    text = open(path, encoding="utf-8").read()
    for match in re.finditer(r"^```sh\n(.*?)^```", text, re.M | re.S):
        yield text.count("\n", 0, match.start()) + 2, match.group(1)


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
    failures, ran = [], 0
    for doc in docs:
        for first_line, body in blocks(doc):
            lines = [l for l in body.splitlines() if l.strip() and not l.lstrip().startswith(("./dev", "#"))]
            if not lines:
                continue
            with tempfile.TemporaryDirectory(prefix="isptool-docs-") as work:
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
    print(f"{ran} documented commands run, {len(failures)} failed")
    return 1 if failures or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
