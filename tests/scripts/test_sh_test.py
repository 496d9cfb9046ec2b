#!/usr/bin/env python3
"""scripts/test.sh's phase lines, on a copy of the script with stand-ins for
the package check, the source checks, the builds and the kernel test, and
ctest itself on small test folders: a phase whose tests were skipped says
how many, which and why, as a plain user's run skips the tests that need
root; the fuzz phase says so of its read-only /dev/shm check where no mount
namespace can be made."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from script_files import write

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
CMAKE = shutil.which('cmake')

# A test that passes and two that GoogleTest skips, as ctest registers them.
SKIPPING = '''cmake_minimum_required(VERSION 3.16)
project(skips NONE)
enable_testing()
add_test(NAME Plain.Passes COMMAND sh -c "echo ok")
foreach(name Lock.AnotherUser Lock.AnotherUsersFile)
  add_test(NAME ${name} COMMAND sh -c
    "printf '[ RUN      ] ${name}\\\\nSingleInstanceTest.cpp:65: Skipped\\\\nacting as another user needs root\\\\n\\\\n[  SKIPPED ] ${name} (0 ms)\\\\n'")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")
endforeach()
'''
PASSING = '''cmake_minimum_required(VERSION 3.16)
project(passes NONE)
enable_testing()
add_test(NAME Run.Passes COMMAND sh -c "echo ok")
set_tests_properties(Run.Passes PROPERTIES LABELS run)
'''


def stand_in_tree(tree, cmake):
    """A copy of the script with stand-ins for what its phases start;
    <cmake> is the body of the cmake stand-in."""
    write(os.path.join(tree, 'scripts', 'install-deps.sh'), 'exit 0\n')
    write(os.path.join(tree, 'scripts', 'kernel-test.sh'), 'exit 0\n')
    write(os.path.join(tree, 'scripts', 'gen_apinistate.py'), '')
    write(os.path.join(tree, 'scripts', 'check-layers.py'), '')
    shutil.copy(os.path.join(ROOT, 'scripts', 'test.sh'), os.path.join(tree, 'scripts', 'test.sh'))
    write(os.path.join(tree, 'bin', 'cmake'), '#!/bin/sh\n' + cmake, executable=True)


def script_env(tree, **more):
    env = dict(os.environ, PELTRIX_JOBS='2', PELTRIX_FUZZ_SECONDS='1', **more)
    env['PATH'] = os.path.join(tree, 'bin') + os.pathsep + env.get('PATH', '')
    return env


def read(path):
    with open(path) as f:
        return f.read()


def running(pid):
    """Whether the process runs (an ended one nobody waited for does not)."""
    try:
        with open('/proc/%d/stat' % pid) as stat:
            return stat.read().rsplit(') ', 1)[1].split()[0] != 'Z'
    except (FileNotFoundError, ProcessLookupError):
        return False


class TestShTest(unittest.TestCase):
    def test_a_phase_with_skipped_tests_names_them_and_why(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        tree = folder.name
        # The builds are the test folders made below.
        stand_in_tree(tree, 'exit 0\n')
        for name, project in (('asan', SKIPPING), ('tsan', PASSING)):
            source = os.path.join(tree, 'projects', name)
            write(os.path.join(source, 'CMakeLists.txt'), project)
            subprocess.run([CMAKE, '-S', source, '-B', os.path.join(tree, 'build', name)], check=True,
                           capture_output=True, timeout=120)
        # One fuzz target that ends well, and no mount namespace for this user.
        write(os.path.join(tree, 'bin', 'unshare'), '#!/bin/sh\nexit 1\n', executable=True)
        write(os.path.join(tree, 'build', 'fuzz', 'fuzz', 'fuzz_stand_in'), '#!/bin/sh\nexit 0\n', executable=True)
        env = script_env(tree)
        env.pop('PELTRIX_SKIP_FUZZ', None)
        result = subprocess.run(['bash', os.path.join(tree, 'scripts', 'test.sh')], capture_output=True, text=True,
                                env=env, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        at = next(i for i, line in enumerate(lines) if line.startswith('== sanitizer tests'))
        self.assertIn('ok in', lines[at])
        self.assertEqual(lines[at + 1], '100% tests passed, 0 tests failed out of 3')
        self.assertEqual(lines[at + 2], '2 tests skipped: Lock.AnotherUser, Lock.AnotherUsersFile '
                                        '(acting as another user needs root)')
        # A phase that skipped nothing says nothing of it.
        at = next(i for i, line in enumerate(lines) if line.startswith('== thread sanitizer tests'))
        self.assertTrue(lines[at + 2].startswith('== '), lines[at + 2])
        at = next(i for i, line in enumerate(lines) if line.startswith('== fuzzers'))
        self.assertIn('ok in', lines[at])
        self.assertEqual(lines[at + 1], '1 check skipped: the read-only /dev/shm fallback of the fuzz scratch folder '
                                        '(no mount namespace for this user)')

    def test_a_run_stopped_by_a_signal_fails_naming_the_phase_and_ends_it(self):
        # The sanitizer build hangs: a compiler that never ends, under a build
        # tool. The signal goes to the script alone (kill, a CI limit that
        # signals the script), the build tool ignoring it; or to the whole
        # process group (Ctrl+C, timeout), which ends the build tool but not
        # the compiler it started in the background (which ignores SIGINT).
        ignoring = 'trap "" TERM INT HUP\n'
        for signal_name, number, to_group, stand_in in (('SIGTERM', signal.SIGTERM, False, ignoring),
                                                        ('SIGINT', signal.SIGINT, True, ''),
                                                        ('SIGHUP', signal.SIGHUP, False, ignoring)):
            with self.subTest(signal_name), tempfile.TemporaryDirectory() as tree:
                pids = os.path.join(tree, 'pids')
                stand_in_tree(tree, 'case "$1" in --build) ;; *) exit 0 ;; esac\n' + stand_in +
                              'sleep 300 & echo $! >> "%s"; echo $$ >> "%s"; wait\n' % (pids, pids))
                script = subprocess.Popen(['bash', os.path.join(tree, 'scripts', 'test.sh')], stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, text=True, env=script_env(tree),
                                          start_new_session=True)
                try:
                    deadline = time.monotonic() + 60
                    while not (os.path.exists(pids) and len(read(pids).split()) == 2):
                        self.assertLess(time.monotonic(), deadline, 'the build phase never started')
                        time.sleep(0.05)
                    time.sleep(1.1)
                    if to_group:
                        os.killpg(script.pid, number)
                    else:
                        script.send_signal(number)
                    output, _ = script.communicate(timeout=60)
                finally:
                    if script.poll() is None:
                        os.killpg(script.pid, signal.SIGKILL)
                        script.wait()
                    for pid in map(int, read(pids).split()) if os.path.exists(pids) else ():
                        if running(pid):
                            os.kill(pid, signal.SIGKILL)
                            self.fail('process %d of the stopped phase still ran' % pid)
                lines = output.splitlines()
                self.assertRegex(lines[-1], r'^== sanitizer build stopped by %s after [1-9][0-9]* s '
                                            r'\(whole log: build/test.log\)$' % signal_name, output)
                self.assertEqual(script.returncode, 128 + number, output)
                self.assertNotIn('every phase passed', output)
                self.assertRegex(output, r'\nsanitizer build +[0-9]+ s  STOPPED\n')


if __name__ == '__main__':
    unittest.main()
