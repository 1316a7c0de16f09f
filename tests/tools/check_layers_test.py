#!/usr/bin/env python3
"""Cases the layer check must refuse, each in a small tree of its own."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "check_layers.py")

TABLE = """# Map

## Allowed includes

| folder | may include |
|---|---|
| core/base | |
| core/engine | core/base |
| apps/cli | core/* |
"""

GOOD = {
    "core/base/Clock.h": "#pragma once\n",
    "core/engine/Engine.h": '#include "core/base/Clock.h"\n#include <vector>\n',
    "apps/cli/main.cpp": '#include "core/engine/Engine.h"\n#include <CLI/CLI.hpp>\n',
}

# name, files added to the good tree, text the report must hold (None: passes)
CASES = [
    ("the good tree", {}, None),
    ("an upward include", {"core/base/Up.h": '#include "core/engine/Engine.h"\n'}, "core/base may not include core/engine"),
    ("a dotted path", {"core/base/Dot.h": '#include "core/base/../engine/Engine.h"\n'}, "not a plain path"),
    ("an angled include of our own", {"core/base/A.h": "#include <apps/cli/x.h>\n"}, "core/base may not include apps/cli"),
    ("a bare name", {"core/base/B.h": '#include "Clock.h"\n'}, "by its path from the top"),
    ("a macro include", {"core/base/M.h": "#include HEADER\n"}, "by its written name"),
    ("a folder without a row", {"lib/x/X.cpp": "int x;\n"}, "has no row"),
    ("an included folder without a row", {"core/base/N.h": '#include "lib/x/X.h"\n'}, "in no folder of the table"),
    ("an .inc file", {"core/base/T.inc": '#include "apps/cli/x.h"\n'}, "core/base may not include apps/cli"),
]


def run(extra, link=False):
    with tempfile.TemporaryDirectory() as top:
        os.makedirs(os.path.join(top, "docs"))
        with open(os.path.join(top, "docs", "architecture.md"), "w") as f:
            f.write(TABLE)
        for path, text in {**GOOD, **extra}.items():
            os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
            with open(os.path.join(top, path), "w") as f:
                f.write(text)
        if link:
            os.symlink("../engine", os.path.join(top, "core", "base", "up"))
        r = subprocess.run([sys.executable, CHECK, top], capture_output=True, text=True)
        return r.returncode, r.stdout


def main():
    failures = 0
    for name, extra, expected in CASES:
        code, out = run(extra)
        ok = code == 0 if expected is None else (code == 1 and expected in out)
        failures += not ok
        print(("ok  " if ok else "FAIL") + f" {name}" + ("" if ok else f"\n{out}"))
    code, out = run({}, link=True)
    ok = code == 1 and "a link inside the source folders" in out
    failures += not ok
    print(("ok  " if ok else "FAIL") + " a folder link" + ("" if ok else f"\n{out}"))
    print(f"{len(CASES) + 1 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
