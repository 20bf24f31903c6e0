#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tools/check_layers.py on small trees: each fault it must find, and a clean tree it must pass."""
import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / 'tools' / 'check_layers.py'

# low: a library of its own; high links low. Each case changes one thing.
LOW = {'sources': ['low/Low.h', 'low/Low.cpp'], 'links': [], 'public': [], 'contents': []}


def high(header_includes_low=True, links=('low_lib',), public=('low_lib',), cpp_line='#include "high/High.h"\n'):
    files = {
        'low/Low.h': '#pragma once\n',
        'low/Low.cpp': '#include "low/Low.h"\n',
        'high/High.h': '#pragma once\n' + ('#include "low/Low.h"\n' if header_includes_low else ''),
        'high/High.cpp': cpp_line,
    }
    library = {'sources': ['high/High.h', 'high/High.cpp'], 'links': list(links), 'public': list(public),
               'contents': []}
    return files, {'low_lib': LOW, 'high_lib': library}


CASES = {
    'clean tree': (high(), None),
    'include of a library not linked': (high(links=(), public=()), 'does not link low_lib'),
    'upward include': (high(cpp_line='#include "high/High.h"\n')[0] | {'low/Low.cpp': '#include "high/High.h"\n'},
                       'low_lib includes "high/High.h" but does not link high_lib'),
    'link not used': (high(header_includes_low=False, public=()), 'links low_lib but includes none'),
    'header includes a PRIVATE link': (high(public=()), 'link it PUBLIC'),
    'PUBLIC link used by sources only': (high(header_includes_low=False,
                                              cpp_line='#include "high/High.h"\n#include "low/Low.h"\n'),
                                         'link it PRIVATE'),
    'include without a folder': (high(cpp_line='#include "High.h"\n'), '"High.h" names no folder'),
}


class CheckLayers(unittest.TestCase):
    def run_check(self, files, libraries, floors=(('low_lib',), ('high_lib',))):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder) / 'src'
            build = pathlib.Path(folder) / 'build'
            for name, text in files.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text)
            build.mkdir()
            (build / 'layers.json').write_text(json.dumps({'source_root': str(root), 'libraries': libraries,
                                                                'floors': [list(f) for f in floors]}))
            return subprocess.run([sys.executable, str(CHECK), str(build)], capture_output=True, text=True)

    def test_cases(self):
        for name, (tree, fault) in CASES.items():
            with self.subTest(name):
                if isinstance(tree, dict):  # files changed, libraries as in the clean tree
                    tree = (tree, high()[1])
                result = self.run_check(*tree)
                if fault is None:
                    self.assertEqual(result.returncode, 0, result.stdout)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(fault, result.stdout)

    def test_floors(self):
        cases = {
            'a link down': ((('low_lib',), ('high_lib',)), None),
            'a link that runs up': ((('high_lib',), ('low_lib',)), 'links low_lib (floor 1): a link that runs up'),
            'a link across a floor': ((('low_lib', 'high_lib'),), 'a link that runs across its floor'),
            'a library on no floor': ((('low_lib',),), 'high_lib stands on no floor'),
        }
        for name, (floors, fault) in cases.items():
            with self.subTest(name):
                result = self.run_check(*high(), floors=floors)
                if fault is None:
                    self.assertEqual(result.returncode, 0, result.stdout)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(fault, result.stdout)

    def test_without_a_build_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            result = subprocess.run([sys.executable, str(CHECK), folder], capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn('layers.json', result.stdout)


if __name__ == '__main__':
    unittest.main()
