#!/usr/bin/env python3
"""The calculator's one file: page.html with its style, its script and the
worker (the engine module, which carries its WebAssembly inside, then
worker.js) pasted in, so that the page opens from a file with no server.

    assemble.py --source src/web --engine vantrel-engine.js --out index.html
"""

import argparse
import os
import sys


def read(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the folder of page.html")
    parser.add_argument("--engine", required=True, help="the engine module (one .js)")
    parser.add_argument("--out", required=True, help="the page to write")
    options = parser.parse_args()
    page = read(os.path.join(options.source, "page.html"))
    worker = read(options.engine) + "\n" + read(os.path.join(options.source, "worker.js"))
    script = read(os.path.join(options.source, "page.js"))
    for name, text in (("worker", worker), ("page", script)):
        # A script element ends at the first "</script"; none may be inside.
        if "</script" in text.lower():
            print(f"assemble.py: the {name} script holds '</script'", file=sys.stderr)
            return 1
    parts = {
        "/*STYLE*/": read(os.path.join(options.source, "page.css")),
        "/*WORKER*/": worker,
        "/*PAGE*/": script,
    }
    for marker, text in parts.items():
        if page.count(marker) != 1:
            print(f"assemble.py: page.html needs {marker} once", file=sys.stderr)
            return 1
        before, after = page.split(marker)
        page = before + text + after
    temporary = options.out + ".part"
    with open(temporary, "w", encoding="utf-8") as handle:
        handle.write(page)
    os.replace(temporary, options.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
