#!/usr/bin/env python3
"""clang-tidy over the program's own sources, one library at a time.

Most of clang-tidy's time on a source goes on the headers it includes (Qt's, the
engine's), whose declarations every check walks again for each source. The
sources that a target compiles with the same flags are therefore read as one
unit (a file that includes them all), so each header is read and walked once
per library instead of once per source; what a check finds in a source is
reported at the source's own line. A unit that does not compile as one (two
sources that cannot share a file, a C header that clashes with Qt's macros)
is checked again source by source, so nothing goes unchecked.

    tidy_units.py COMPILE_DB_DIR SOURCE_ROOT JOBS [clang-tidy options...]

COMPILE_DB_DIR holds the compile_commands.json to read; the units are written
beneath it. Exits non-zero when clang-tidy finds anything.
"""
import collections
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

# The program's own sources: the tests, the tools and the benchmarks are not checked.
NOT_CHECKED = re.compile(r"^(tests|tools|bench)/")
# A unit includes sources by design.
UNIT_CONFIG = "InheritParentConfig: true\nChecks: '-bugprone-suspicious-include'\n"


def program_files(root):
    """The program's own sources and headers, as paths from the source root."""
    listed = subprocess.run(["git", "ls-files", "*.h", "*.cpp"], cwd=root, check=True, capture_output=True, text=True)
    return {f for f in listed.stdout.split() if not NOT_CHECKED.match(f)}


def flags_of(command):
    """The compile command without its input and output."""
    args = shlex.split(command)
    kept, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg in ("-o", "-c"):
            skip = True
        else:
            kept.append(arg)
    return tuple(kept)


def write_units(db_dir, root, files):
    wanted = {f for f in files if f.endswith(".cpp")}
    groups = collections.OrderedDict()
    for entry in json.load(open(os.path.join(db_dir, "compile_commands.json"))):
        path = os.path.realpath(entry["file"])
        if os.path.relpath(path, root) not in wanted:
            continue
        key = (entry["directory"], flags_of(entry["command"]))
        groups.setdefault(key, []).append(path)
    # The units must live beneath the source root, where clang-tidy finds the
    # project's .clang-tidy (and its header filter) from them.
    unit_dir = os.path.join(db_dir, "units")
    os.makedirs(unit_dir, exist_ok=True)
    with open(os.path.join(unit_dir, ".clang-tidy"), "w") as f:
        f.write(UNIT_CONFIG)
    units, entries = [], []
    for n, ((directory, flags), sources) in enumerate(groups.items()):
        unit = os.path.join(unit_dir, "unit%d.cpp" % n)
        with open(unit, "w") as f:
            f.writelines('#include "%s"\n' % s for s in sources)
        entries.append({"directory": directory, "file": unit, "command": shlex.join(list(flags) + ["-c", unit])})
        units.append((unit, sources))
    with open(os.path.join(unit_dir, "compile_commands.json"), "w") as f:
        json.dump(entries, f, indent=1)
    return unit_dir, units


def tidy(db_dir, path, options):
    done = subprocess.run(["clang-tidy", "-p", db_dir, "--quiet", *options, path], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def check_unit(db_dir, unit_dir, unit, sources, options):
    code, out = tidy(unit_dir, unit, options)
    if code == 0 or "[clang-diagnostic-error]" not in out or len(sources) == 1:
        return code, out
    # It does not compile as one: each source on its own.
    code, outs = 0, []
    for source in sources:
        c, o = tidy(db_dir, source, options)
        code = code or c
        outs.append(o)
    return code, "".join(outs)


def header_filter(root, files):
    """What clang-tidy reports on beyond the file it reads: the program's own
    folders under the source root (not the build tree's generated sources, not
    the system's headers). Its regular expressions know no look-ahead."""
    folders = sorted({f.split("/")[0] for f in files if "/" in f})
    return "--header-filter=^%s/(%s)/" % (re.escape(root), "|".join(folders))


def main():
    db_dir, root, jobs, options = sys.argv[1], os.path.realpath(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
    files = program_files(root)
    options = [header_filter(root, files), *options]
    unit_dir, units = write_units(db_dir, root, files)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(check_unit, db_dir, unit_dir, unit, sources, options) for unit, sources in units]
        for future in futures:
            code, out = future.result()
            # clang-tidy's count of what its filters held back says nothing here.
            out = "".join(line for line in out.splitlines(True) if not line.endswith("warnings generated.\n"))
            sys.stdout.write(out)
            failed += code != 0
    print("clang-tidy: %d sources in %d units, %d with findings" % (sum(len(s) for _, s in units), len(units), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
