#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder its layer may not use.

The allowed includes are the table under "## Allowed includes" in
docs/architecture.md, so the map and the check cannot disagree. Also fails
when the table itself has a cycle, when a folder holding sources has no row,
on an include that is not a plain path from the top ("..", ".", a macro), and
on a link inside the source folders (a link would let a path name one folder
and reach another).
"""
import os
import re
import sys

# Top-level folders that hold no product code; every other one is checked.
NOT_SOURCE = {"tests", "bench", "fuzz", "docs", "tools", "packaging", "cmake", ".git", ".ci", ".github"}
EXTENSIONS = (".h", ".hh", ".hpp", ".hxx", ".inc", ".ipp", ".c", ".cc", ".cpp", ".cxx")


def read_table(doc_path):
    rows, in_section = {}, False
    with open(doc_path, encoding="utf-8") as doc:
        for line in doc:
            if line.startswith("## "):
                in_section = line.strip() == "## Allowed includes"
                continue
            if not in_section or not line.startswith("|"):
                continue
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) != 2 or cells[0] in ("folder", "") or set(cells[0]) <= set("-"):
                continue
            rows[cells[0]] = cells[1].split()
    return rows


def expand(rows):
    core = sorted(f for f in rows if f.startswith("core/"))
    allowed = {}
    for folder, targets in rows.items():
        out = set()
        for t in targets:
            out.update(core if t == "core/*" else [t])
        out.discard(folder)
        allowed[folder] = out
    return allowed


def find_cycle(allowed):
    state = {}

    def visit(node, path):
        state[node] = 1
        for nxt in sorted(allowed.get(node, ())):
            if state.get(nxt) == 1:
                return path + [node, nxt]
            if nxt not in state:
                found = visit(nxt, path + [node])
                if found:
                    return found
        state[node] = 2
        return None

    for node in sorted(allowed):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def folder_of(path, folders):
    """The longest table folder that `path` (relative to the top) lies in."""
    best = None
    for f in folders:
        if path == f or path.startswith(f + "/"):
            if best is None or len(f) > len(best):
                best = f
    return best


def main():
    top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    rows = read_table(os.path.join(top, "docs", "architecture.md"))
    if not rows:
        print("check_layers: no table under '## Allowed includes' in docs/architecture.md")
        return 1
    allowed = expand(rows)
    problems = []
    cycle = find_cycle(allowed)
    if cycle:
        problems.append("the table has a cycle: " + " -> ".join(cycle))

    include = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>|(\S.*))')
    roots = sorted(
        name
        for name in os.listdir(top)
        if os.path.isdir(os.path.join(top, name))
        and name not in NOT_SOURCE
        and not name.startswith("build")
        and not name.startswith(".")
    )
    checked = 0
    for root in roots:
        for dirpath, dirnames, files in os.walk(os.path.join(top, root)):
            for name in sorted(dirnames + files):
                if os.path.islink(os.path.join(dirpath, name)):
                    rel = os.path.relpath(os.path.join(dirpath, name), top)
                    problems.append(f"{rel}: a link inside the source folders")
            for name in sorted(files):
                if not name.endswith(EXTENSIONS):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), top)
                own = folder_of(os.path.dirname(path), allowed)
                if own is None:
                    problems.append(f"{path}: its folder has no row in the table")
                    continue
                checked += 1
                with open(os.path.join(top, path), encoding="utf-8", errors="replace") as src:
                    for number, line in enumerate(src, 1):
                        m = include.match(line)
                        if not m:
                            continue
                        quoted, angled, other = m.groups()
                        if other is not None:
                            problems.append(f"{path}:{number}: include a file by its written name, not {other.strip()}")
                            continue
                        target = quoted if quoted is not None else angled
                        parts = target.split("/")
                        if angled is not None and parts[0] not in roots:
                            continue  # a system or library header
                        if "/" not in target:
                            problems.append(f"{path}:{number}: include \"{target}\" by its path from the top")
                            continue
                        if any(p in ("", ".", "..") for p in parts):
                            problems.append(f"{path}:{number}: \"{target}\" is not a plain path from the top")
                            continue
                        dest = folder_of(os.path.dirname(target), allowed)
                        if dest is None:
                            problems.append(f"{path}:{number}: \"{target}\" is in no folder of the table")
                        elif dest != own and dest not in allowed[own]:
                            problems.append(f"{path}:{number}: {own} may not include {dest} (\"{target}\")")
    for p in problems:
        print(p)
    print(f"check_layers: {checked} files, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
