#!/usr/bin/env python3
"""The layers of the tree, checked with the build's own compiler flags.

For one source file of each library, its command from compile_commands.json compiles a
probe that includes a header of a higher layer (which must fail) and one of its own or a
lower layer (which must work). The programs must carry none of the test hooks. Inside the
engine (restore/), no two modules (a .h and its .cpp) include each other both ways.

usage: check_floors.py BUILD_DIR
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

# (a source of the library, headers it must not reach, headers it must reach)
FLOORS = [
    ("fileio/whole_file.cpp",
     ["package/package_format.h", "ui/user_interface.h", "restore/restore_run.h"],
     ["fileio/platform_file.h"]),
    ("package/names.cpp",
     ["fileio/fileio.h", "ui/texts.h", "restore/paths.h"],
     ["package/package_format.h"]),
    ("ui/texts.cpp",
     ["fileio/fileio.h", "restore/restore_state.h"],
     ["package/record_problem.h", "ui/user_interface.h"]),
    ("restore/paths.cpp",
     ["tools/updpkg/commands.h", "app/console/console_ui.h"],
     ["fileio/fileio.h", "ui/texts.h", "package/names.h"]),
    # The package tool runs the engine's public run for its trial, with a user interface of
    # its own: the engine's steps stay out of its reach.
    ("tools/updpkg/list_command.cpp",
     ["restore/paths.h", "restore/restore_state.h", "restore/record_restore.h"],
     ["package/names.h", "fileio/fileio.h", "tools/pe/pe_image.h", "restore/restore_run.h",
      "ui/user_interface.h"]),
    ("app/console/main.cpp",
     ["restore/restore_state.h", "restore/paths.h"],
     ["restore/restore_run.h", "fileio/fileio.h"]),
]

HOOKS = ["FailNextAllocation", "FailNextFlush", "FailNextSetTimes", "GetTransferCounts"]
PROGRAMS = ["app/console/upd", "tools/updpkg/updpkg"]


def probe(command, directory, header):
    """Whether the library's command compiles a file that includes `header`."""
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as source:
        source.write('#include "%s"\n' % header)
    try:
        args = shlex.split(command)
        # The library's own source and object give way to the probe's.
        out = args.index("-o")
        del args[out:out + 2]
        compile_at = args.index("-c")
        args[compile_at + 1] = source.name
        args += ["-fsyntax-only"]
        return subprocess.run(args, cwd=directory, capture_output=True).returncode == 0
    finally:
        os.unlink(source.name)


def modules_both_ways(folder):
    """Pairs of modules of `folder` that include each other, each module being a header
    and its source file."""
    uses = {}
    for name in os.listdir(folder):
        module, extension = os.path.splitext(name)
        if extension not in (".h", ".cpp"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as source:
            for line in source:
                match = re.match(r'#include "%s/([a-z_0-9]+)\.h"' % os.path.basename(folder), line)
                if match and match.group(1) != module:
                    uses.setdefault(module, set()).add(match.group(1))
    return sorted((a, b) for a in uses for b in uses[a] if a < b and a in uses.get(b, set()))


def main():
    build = sys.argv[1]
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    failures = []
    for source, forbidden, allowed in FLOORS:
        entry = next((e for e in commands if e["file"].endswith("/" + source)), None)
        if entry is None:
            failures.append("no compile command for %s" % source)
            continue
        for header in forbidden:
            if probe(entry["command"], entry["directory"], header):
                failures.append("%s can include %s, a higher layer" % (source, header))
        for header in allowed:
            if not probe(entry["command"], entry["directory"], header):
                failures.append("%s cannot include %s" % (source, header))
    for program in PROGRAMS:
        path = os.path.join(build, program)
        symbols = subprocess.run(["nm", "-C", path], capture_output=True, text=True).stdout
        for hook in HOOKS:
            if hook in symbols:
                failures.append("%s carries the test hook %s" % (program, hook))
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    for a, b in modules_both_ways(os.path.join(root, "restore")):
        failures.append("restore/%s and restore/%s include each other" % (a, b))
    for failure in failures:
        print("FAILED: " + failure)
    print("%d floors and %d programs checked" % (len(FLOORS), len(PROGRAMS)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
