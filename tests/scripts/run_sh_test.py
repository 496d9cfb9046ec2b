#!/usr/bin/env python3
"""scripts/run.sh job's last words, on a copy of the script with stand-ins
for the package check, cmake and the program: a program that ends without a
daily result log is explained by how it ended."""
import os
import shutil
import subprocess
import tempfile
import unittest

from script_files import write

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))


class RunShTest(unittest.TestCase):
    def run_job(self, program):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        tree = folder.name
        write(os.path.join(tree, 'scripts', 'install-deps.sh'), 'exit 0\n')
        shutil.copy(os.path.join(ROOT, 'scripts', 'run.sh'), os.path.join(tree, 'scripts', 'run.sh'))
        write(os.path.join(tree, 'tests', 'data', 'job', 'ZARODU.ini'), '')
        write(os.path.join(tree, 'build', 'release', 'app', 'peltrix'), '#!/bin/sh\n' + program, executable=True)
        write(os.path.join(tree, 'bin', 'cmake'), '#!/bin/sh\nexit 0\n', executable=True)
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
        env['PATH'] = os.path.join(tree, 'bin') + os.pathsep + env.get('PATH', '')
        return subprocess.run(['bash', os.path.join(tree, 'scripts', 'run.sh'), 'job'], capture_output=True,
                              text=True, env=env, timeout=60)

    def test_no_daily_log_is_explained_by_how_the_program_ended(self):
        cases = [
            # (what, the program, exit status, words expected, words not expected)
            # The program ends after a signal as after File > Exit, with 128 + the signal.
            ('a signal before START', 'exit 143\n', 143, 'ended by signal 15 (SIGTERM)',
             'see the messages above'),
            ('a refusal it printed', 'echo "START refused" >&2\nexit 2\n', 2, 'see the messages above',
             'signal'),
        ]
        for what, program, status, expected, unexpected in cases:
            with self.subTest(what):
                done = self.run_job(program)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(expected, done.stderr)
                self.assertNotIn(unexpected, done.stderr)


if __name__ == '__main__':
    unittest.main()
