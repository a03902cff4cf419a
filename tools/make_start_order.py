#!/usr/bin/env python3
"""Writes tools/start-order.txt: the functions an empty start of each program runs, in the
programs' and the platform library's own code, one symbol per line.  The linker places them
first in each module's text (top-level CMakeLists.txt), so that a start maps those pages and
few others.

    tools/make_start_order.py BUILD_DIR

BUILD_DIR is an optimised build whose bin/ holds the five programs and the platform library
(tools/bench makes one).  Each program starts once to answer its first-start questions, then
once headless under valgrind's callgrind with the input "quit"; the names callgrind saw that
a module defines are kept, in the order first seen, each once.  A stale list costs memory at
start, never correctness: a symbol it names that no longer exists is passed over.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

PROGRAMS = ["Quillset", "Lanternset", "Tallyset", "Folioset", "Bundleset"]
MODULES = PROGRAMS + ["libQrnPlatformLib.so"]
# The first-start questions each program asks (Quillset: Word documents, then text).
QUESTIONS = {"Quillset": 2}


def defined_symbols(path):
    out = subprocess.run(["nm", "--defined-only", path], capture_output=True, text=True,
                         check=True).stdout
    return {parts[2] for parts in (line.split() for line in out.splitlines())
            if len(parts) == 3 and parts[1] in "tTwWi"}


def run(program, folder, script, tool=()):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(PENWICK_HEADLESS="1", PENWICK_INPUT=script, PENWICK_RUNTIME_DIR=folder,
               PENWICK_REGISTRY=os.path.join(folder, "registry.sqlite3"), XDG_DATA_HOME=folder,
               XDG_CACHE_HOME=os.path.join(folder, "cache"))
    subprocess.run(list(tool) + [program], env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: tools/make_start_order.py BUILD_DIR")
    if shutil.which("valgrind") is None:
        sys.exit("tools/make_start_order.py: needs valgrind (apt-get install valgrind)")
    bin_dir = os.path.join(os.path.abspath(sys.argv[1]), "bin")
    symbols = set()
    for module in MODULES:
        symbols |= defined_symbols(os.path.join(bin_dir, module))
    order, seen = [], set()
    name_line = re.compile(r"^c?fn=\(\d+\) (.+)$")
    for program in PROGRAMS:
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o700)
            answer = os.path.join(folder, "answer.txt")
            quit_script = os.path.join(folder, "quit.txt")
            with open(answer, "w") as f:
                f.write("answer ok\n" * QUESTIONS.get(program, 1) + "quit\n")
            with open(quit_script, "w") as f:
                f.write("quit\n")
            path = os.path.join(bin_dir, program)
            run(path, folder, answer)
            profile = os.path.join(folder, "callgrind.out")
            run(path, folder, quit_script,
                ("valgrind", "--tool=callgrind", "--demangle=no",
                 "--callgrind-out-file=" + profile))
            with open(profile, errors="replace") as f:
                for line in f:
                    m = name_line.match(line.rstrip("\n"))
                    if not m:
                        continue
                    name = m.group(1).split("'")[0]  # callgrind marks recursion levels with '
                    if name in symbols and name not in seen:
                        seen.add(name)
                        order.append(name)
    if not order:
        sys.exit("tools/make_start_order.py: no function of the programs was seen")
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "start-order.txt")
    with open(target, "w") as f:
        f.write("\n".join(order) + "\n")
    print(f"{target}: {len(order)} functions")


if __name__ == "__main__":
    main()
