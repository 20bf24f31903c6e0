#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that each library includes only the folders it is allowed to.

Every include names its folder from the source root ("skin/Region.h"), so the
layer of a header shows on the line that includes it. The table below is the
allowed direction of the layers; the CMake files link the same way. A header of
the program named without a folder is refused too.
"""
import pathlib
import re
import sys

# Folder -> folders its sources may include (its own is always allowed). The
# longest matching folder decides, so rtc/linphone is not rtc.
ALLOWED = {
    'common': set(),
    'sound': set(),
    'skin': {'common'},
    'account': {'common'},
    'account/dialog': {'account', 'phone', 'common', 'skin'},
    'history': {'common'},
    'history/dialog': {'history', 'common', 'skin'},
    'phonebook': {'common'},
    'phonebook/dialog': {'phonebook', 'common', 'skin'},
    'rtc': set(),
    'sipguard': set(),
    'rtc/linphone': {'rtc', 'sipguard', 'sound'},
    'audio': {'common', 'skin', 'rtc', 'sound'},
    'phone': {'rtc', 'common'},
    'window': {'phone', 'rtc', 'common', 'skin', 'audio', 'sound'},
    # The desktop around the window; its main.cpp (the executable, not the
    # library) builds the phone through the assembly.
    'app': {'window', 'phone', 'rtc', 'rtc/linphone', 'common', 'skin', 'account', 'audio', 'sound', 'assembly'},
    # The composition root: the phone, its window and the services around them.
    'assembly': {'app', 'window', 'phone', 'rtc', 'common', 'skin', 'account', 'account/dialog', 'history',
                 'history/dialog', 'phonebook', 'phonebook/dialog', 'audio', 'sound'},
    'lab': set(),
    'lab/net': {'app', 'phone', 'rtc', 'rtc/linphone', 'common'},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path, layers):
    best = None
    for layer in layers:
        if path == layer or path.startswith(layer + '/'):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def main(root):
    root = pathlib.Path(root)
    headers = {str(p.relative_to(root)) for p in root.rglob('*.h') if 'build' not in p.relative_to(root).parts[0]}
    faults = []
    for source in sorted(root.rglob('*')):
        rel = source.relative_to(root)
        if source.suffix not in ('.cpp', '.h') or rel.parts[0].startswith('build'):
            continue
        own = layer_of(str(rel.parent), ALLOWED)
        text = source.read_text(encoding='utf-8', errors='replace')
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            if '/' not in name:
                if any(h.endswith('/' + name) for h in headers):
                    faults.append(f'{rel}:{number}: "{name}" names no folder')
                continue
            if own is None:
                continue  # tests, benchmarks and tools may include any layer
            target = layer_of(str(pathlib.PurePosixPath(name).parent), ALLOWED)
            if target is None or target == own or target in ALLOWED[own]:
                continue
            faults.append(f'{rel}:{number}: {own} may not include "{name}" ({target})')
    for fault in faults:
        print(fault)
    print(f'{len(faults)} include(s) across layers' if faults else 'layers: every include allowed')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent))
