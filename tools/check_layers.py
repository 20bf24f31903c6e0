#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that each library's includes and its link line say the same.

The build is the one table of the layers: a library exports only the headers it
lists (cmake/SoftphoneTargets.cmake), and the configure step writes every
library's sources and link lines to layers.json in the build folder. This reads
that file and checks, for each library of the program:

- every include of a header of the program names a folder of the library itself
  or of a library it links directly (a layer reached only through another
  library's link is a link of its own to add);
- every library it links is included somewhere in its sources, and the link is
  PUBLIC exactly when one of its headers includes it;
- every library stands on a floor of FLOORS and links only libraries on the
  floors below its own: no link runs up, or across a floor;
- and, over the whole source tree, every include of a header of the program
  names its folder from the source root ("skin/Region.h").

Executables (the program, tests, benchmarks, tools) are held by the compiler
alone: they see the headers of the libraries they link and nothing else.
"""
import json
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# The floors of the program, from the bottom. A library links only libraries of
# the floors below its own (a layers.json may bring floors of its own, as the
# check's tests do).
FLOORS = [
    ['softphone_common', 'softphone_sound', 'softphone_rtc', 'softphone_rtc_codec', 'softphone_sipguard',
     'softphone_resources', 'softphone_lab'],
    ['softphone_rtc_card', 'softphone_phone', 'softphone_account', 'softphone_history', 'softphone_phonebook',
     'softphone_skin', 'softphone_netlab'],
    ['softphone_rtc_linphone', 'softphone_audio', 'softphone_account_dialog', 'softphone_history_dialog',
     'softphone_phonebook_dialog'],
    ['softphone_window'],
    ['softphone_desktop'],
    ['softphone_assembly'],
    ['softphone_app'],
    # What the tests and the benchmark build on.
    ['softphone_test_rules', 'softphone_test_sound', 'softphone_test_engine', 'softphone_bench_support'],
    ['softphone_test_support'],
]


def includes(path):
    text = path.read_text(encoding='utf-8', errors='replace')
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1)


def folder(name):
    return str(pathlib.PurePosixPath(name).parent)


def check_libraries(root, libraries):
    exports = {name: {folder(s) for s in lib['sources'] if s.endswith('.h')} for name, lib in libraries.items()}
    exporter = {}
    for name, folders in exports.items():
        for f in folders:
            exporter.setdefault(f, set()).add(name)
    faults = []
    for name, lib in sorted(libraries.items()):
        links = set(lib['links'])
        public = set(lib['public'])
        visible = {name} | links
        used_by_header, used_by_source = set(), set()
        for source in lib['sources']:
            for number, included in includes(root / source):
                if '/' not in included:
                    continue
                owners = exporter.get(folder(included))
                if owners is None:
                    if (root / included).is_file():
                        faults.append(f'{source}:{number}: {name} includes "{included}", a header no library exports')
                    continue
                reached = owners & visible
                if not reached:
                    faults.append(f'{source}:{number}: {name} includes "{included}" but does not link '
                                  + ' or '.join(sorted(owners)))
                    continue
                (used_by_header if source.endswith('.h') else used_by_source).update(reached - {name})
        for link in sorted(links):
            if not exports.get(link) or link in lib['contents']:
                continue  # linked for what it carries compiled in (resources), not for headers
            if link not in used_by_header | used_by_source:
                faults.append(f'{name} links {link} but includes none of its headers')
            elif link in used_by_header and link not in public:
                faults.append(f'{name} links {link} PRIVATE but its headers include it: link it PUBLIC')
            elif link not in used_by_header and link in public:
                faults.append(f'{name} links {link} PUBLIC but only its sources include it: link it PRIVATE')
    return faults


def check_floors(libraries, floors):
    """Every library on a floor; every link down to a lower one."""
    floor_of = {name: level for level, names in enumerate(floors) for name in names}
    faults = []
    for name, lib in sorted(libraries.items()):
        if name not in floor_of:
            faults.append(f'{name} stands on no floor: place it in the floors of tools/check_layers.py')
            continue
        for link in sorted(lib['links']):
            if link in libraries and link in floor_of and floor_of[link] >= floor_of[name]:
                way = 'up' if floor_of[link] > floor_of[name] else 'across its floor'
                faults.append(f'{name} (floor {floor_of[name]}) links {link} (floor {floor_of[link]}): '
                              f'a link that runs {way}')
    return faults


def check_folders(root):
    """Every include of a header of the program names its folder."""
    def ours(path):
        rel = path.relative_to(root)
        return not rel.parts[0].startswith(('build', '.'))
    headers = {p.name for p in root.rglob('*.h') if ours(p)}
    faults = []
    for source in sorted(root.rglob('*')):
        if source.suffix not in ('.cpp', '.h') or not ours(source):
            continue
        for number, included in includes(source):
            if '/' not in included and included in headers:
                faults.append(f'{source.relative_to(root)}:{number}: "{included}" names no folder')
    return faults


def main(build):
    layers_file = pathlib.Path(build) / 'layers.json'
    if not layers_file.is_file():
        print(f'{layers_file}: not found; give the build folder (configured with CMake)')
        return 2
    layers = json.loads(layers_file.read_text(encoding='utf-8'))
    root = pathlib.Path(layers['source_root'])
    faults = (check_libraries(root, layers['libraries']) + check_floors(layers['libraries'], layers.get('floors', FLOORS))
              + check_folders(root))
    for fault in faults:
        print(fault)
    print(f'{len(faults)} fault(s) in the layers' if faults else
          f'layers: every include allowed, every link used ({len(layers["libraries"])} libraries)')
    return 1 if faults else 0


if __name__ == '__main__':
    if len(sys.argv) != 2:
        print(f'usage: {sys.argv[0]} BUILD_FOLDER')
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
