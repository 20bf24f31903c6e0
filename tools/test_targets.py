#!/usr/bin/env python3
"""The build targets a set of tests runs: test_targets.py BUILD_DIR LABEL_REGEX.

Reads ctest's own list of the tests with those labels (configured, not yet
built) and prints the programs in the build tree that they run, on one line,
for `cmake --build --target`. The phone itself is always named:
some of those tests start it."""
import json
import os
import subprocess
import sys


def main():
    build, labels = os.path.abspath(sys.argv[1]), sys.argv[2]
    listing = subprocess.run(["ctest", "--show-only=json-v1", "-L", labels], cwd=build, check=True,
                             capture_output=True, text=True).stdout
    targets = {"softphone"}
    for test in json.loads(listing)["tests"]:
        # A test that runs its program directly has no command listed until the
        # program is built; such a program is named after its test.
        if "command" not in test:
            targets.add(test["name"])
        for arg in test.get("command", []):
            name = os.path.basename(arg)
            if arg.startswith(build + os.sep) and "." not in name:
                targets.add(name)
    print(" ".join(sorted(targets)))


if __name__ == "__main__":
    main()
