#!/usr/bin/env python3
"""The test programs' shared main() makes a runtime folder of its own
(peltrix-xdg-<pid> in the temporary folder) when none is set, and removes
it when the program ends: runs of the test command must not leave one per
test program behind. Usage: test_main_test.py <a test program>"""
import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None


class TestMainTest(unittest.TestCase):
    def test_the_runtime_folder_made_for_a_run_is_gone_when_it_ends(self):
        with tempfile.TemporaryDirectory() as tmp:
            env = {k: v for k, v in os.environ.items() if k != 'XDG_RUNTIME_DIR'}
            env['TMPDIR'] = tmp
            for words in (['--gtest_list_tests'], ['--gtest_filter=NoSuchTest.*']):
                with self.subTest(words=words):
                    result = subprocess.run([PROGRAM] + words, env=env, capture_output=True, text=True,
                                            timeout=120)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    self.assertEqual(os.listdir(tmp), [])

    def test_a_runtime_folder_given_is_used_and_kept(self):
        with tempfile.TemporaryDirectory() as tmp:
            given = os.path.join(tmp, 'given')
            os.mkdir(given, 0o700)
            env = dict(os.environ, XDG_RUNTIME_DIR=given, TMPDIR=tmp)
            result = subprocess.run([PROGRAM, '--gtest_list_tests'], env=env, capture_output=True, text=True,
                                    timeout=120)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(os.listdir(tmp), ['given'])


if __name__ == '__main__':
    PROGRAM = sys.argv.pop(1)
    unittest.main()
