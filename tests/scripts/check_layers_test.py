#!/usr/bin/env python3
"""The layer check on small trees: the real tree passes, each kind of
finding fails with its file and line named."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
SCRIPT = os.path.join(ROOT, 'scripts', 'check-layers.py')

TABLE = """# folder  may include
platform
base        platform
upper/low   base platform
upper/high  upper/low base platform
!platform/Box.h   platform upper/high
"""


def run(root):
    return subprocess.run([sys.executable, SCRIPT, '--root', root], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def tree(self, files, table=TABLE):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        os.makedirs(os.path.join(folder.name, 'cmake'))
        with open(os.path.join(folder.name, 'cmake', 'layers.txt'), 'w') as out:
            out.write(table)
        for name, text in files.items():
            path = os.path.join(folder.name, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as out:
                out.write(text)
        return folder.name

    def test_the_project_tree_passes(self):
        result = run(ROOT)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_includes_down_and_beside_pass(self):
        root = self.tree({
            'base/A.h': '#include "platform/P.h"\n#include <vector>\n',
            'upper/high/H.cpp': '#include "upper/high/H.h"\n#include "upper/low/L.h"\n#include "platform/Box.h"\n',
            'upper/low/L.cpp': '#include "L.h"\n',
            'tests/T.cpp': '#include "upper/high/H.h"\n#include <QWidget>\n',
        })
        result = run(root)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_findings(self):
        cases = [
            ('base/B.cpp', '#include "upper/low/L.h"\n', 'base/B.cpp:1: base may not include "upper/low/L.h"'),
            ('upper/low/L.cpp', '\n#include "upper/high/H.h"\n', 'upper/low/L.cpp:2: upper/low may not include'),
            ('upper/low/L.cpp', '#include <QString>\n', 'upper/low/L.cpp:1: Qt header <QString> below forms/'),
            ('upper/low/L.cpp', '#include "platform/Box.h"\n', 'upper/low may not include "platform/Box.h"'),
            ('base/B.cpp', '#include "nowhere/N.h"\n', '"nowhere/N.h" is in no layer'),
            ('extra/E.cpp', '', 'extra/E.cpp: its folder has no row'),
        ]
        for name, text, finding in cases:
            with self.subTest(finding=finding):
                result = run(self.tree({name: text}))
                self.assertEqual(result.returncode, 1)
                self.assertIn(finding, result.stderr)

    def test_a_table_that_is_no_layering_fails(self):
        table = "platform\nbase  platform\nup  base\n"
        result = run(self.tree({}, table))
        self.assertEqual(result.returncode, 1)
        self.assertIn('up may include base but not what base may: platform', result.stderr)

    def test_families_include_what_their_rows_name(self):
        table = TABLE + ("win         upper/high upper/low base platform\n"
                         "win/a       win/b\n"
                         "win/b       win/a\n"
                         "win/c\n"
                         "app         win upper/high upper/low base platform\n")
        passing = {
            'win/a/A.cpp': '#include "win/b/B.h"\n#include "upper/low/L.h"\n',
            'win/b/B.cpp': '#include "win/a/A.h"\n',
            'app/M.cpp': '#include "win/c/C.h"\n',
        }
        result = run(self.tree(passing, table))
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run(self.tree({'win/c/C.cpp': '#include "win/a/A.h"\n'}, table))
        self.assertEqual(result.returncode, 1)
        self.assertIn('win/c/C.cpp:1: win/c may not include "win/a/A.h"', result.stderr)
        result = run(self.tree({}, table + "win/d       base\n"))
        self.assertEqual(result.returncode, 1)
        self.assertIn('family win/d may name only families of win, not base', result.stderr)


if __name__ == '__main__':
    unittest.main()
