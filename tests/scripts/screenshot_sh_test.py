#!/usr/bin/env python3
"""scripts/screenshot.sh on a copy of the script with stand-ins for the
package check, cmake, the virtual X server and the picture tools: it ends
well only when every step did and every picture is there, and otherwise
names the step or the pictures."""
import os
import shutil
import subprocess
import tempfile
import unittest

from script_files import write

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))

# The gallery's pictures as docs/gallery shows them: two of the gallery
# tool's, two of the sorting bench's.
GALLERY = ['page-0-main-1000x700.png', 'window-about.png']
SORT_BENCH = ['page-5-port-sortresult-after-scan-1000x700.png', 'window-rdt-detail-sorting-bench-ecc-1000x700.png']

# The program: a line the script waits for; in a run, the result file once
# the running picture is taken.
PROGRAM = '''#!/bin/sh
if [ "$1" = AutoExecute ]; then
  echo PROC_DramInterfaceTest
  while [ ! -e build/screenshots/running.png ]; do sleep 0.05; done
  : > "$(dirname "$0")/result.ini"
else
  echo TotalUSBPortCount
fi
exec sleep 600
'''



def picture_tool(folder, names, status=0, extra=''):
    """A tool that writes each of `names` (its own bytes) into `folder`."""
    lines = ['#!/bin/sh', 'mkdir -p "%s"' % folder]
    for name in names:
        lines.append('echo %s > "%s/%s"; echo "%s/%s"' % (name, folder, name, folder, name))
    return '\n'.join(lines) + '\n' + extra + 'exit %d\n' % status


class ScreenshotShTest(unittest.TestCase):
    def run_script(self, gallery_tool, sort_bench):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        tree = folder.name
        write(os.path.join(tree, 'scripts', 'install-deps.sh'), 'exit 0\n')
        shutil.copy(os.path.join(ROOT, 'scripts', 'screenshot.sh'), os.path.join(tree, 'scripts', 'screenshot.sh'))
        write(os.path.join(tree, 'tests', 'data', 'job', 'ZARODU.ini'), '')
        write(os.path.join(tree, 'tests', 'data', 'sort', 'ZARODU.ini'), '')
        for name in GALLERY + SORT_BENCH:
            write(os.path.join(tree, 'docs', 'gallery', name), 'shown\n')
        release = os.path.join(tree, 'build', 'release')
        write(os.path.join(release, 'app', 'peltrix'), PROGRAM, executable=True)
        write(os.path.join(release, 'tools', 'peltrix_screengrab'), '#!/bin/sh\necho "$1" > "$1"\n', executable=True)
        write(os.path.join(release, 'tools', 'peltrix_gallery'), gallery_tool, executable=True)
        write(os.path.join(release, 'tools', 'peltrix-sortbench'), sort_bench, executable=True)
        write(os.path.join(tree, 'bin', 'cmake'), '#!/bin/sh\nexit 0\n', executable=True)
        # The virtual X server's wrapper runs its command as it is.
        write(os.path.join(tree, 'bin', 'xvfb-run'), '#!/bin/sh\nwhile [ "$1" != bash ]; do shift; done\nexec "$@"\n',
              executable=True)
        env = dict(os.environ)
        env['PATH'] = os.path.join(tree, 'bin') + os.pathsep + env.get('PATH', '')
        return subprocess.run(['bash', os.path.join(tree, 'scripts', 'screenshot.sh')], capture_output=True,
                              text=True, env=env, timeout=300)

    def test_a_failed_step_or_a_missing_picture_fails_the_script_naming_it(self):
        gallery = picture_tool('$1', GALLERY)
        sort_bench = picture_tool('$PELTRIX_SORT_BENCH_PICTURES', SORT_BENCH)
        cases = [
            # (what, gallery tool, sorting bench, exit status, words expected on standard error)
            ('every step and picture', gallery, sort_bench, 0, []),
            ("the sorting bench's step fails", gallery, picture_tool('$PELTRIX_SORT_BENCH_PICTURES', [], status=3),
             1, ['screenshot step "the sorting bench\'s pictures (peltrix-sortbench)" failed: ended with status 3']),
            ('the gallery cannot write a picture', picture_tool(
                '$1', GALLERY[:1], extra='echo "could not write $1/window-about.png" >&2\n'), sort_bench, 1,
             ['screenshot step "the gallery (peltrix_gallery)" failed: could not write']),
            ('the gallery leaves out a picture docs/gallery shows', picture_tool('$1', GALLERY[:1]), sort_bench, 1,
             ['pictures missing:', 'build/screenshots/gallery/window-about.png']),
        ]
        for what, gallery_tool, bench, status, expected in cases:
            with self.subTest(what):
                done = self.run_script(gallery_tool, bench)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                for words in expected:
                    self.assertIn(words, done.stderr)
                if status == 0:
                    self.assertIn('4 gallery pictures in build/screenshots/gallery', done.stdout)


if __name__ == '__main__':
    unittest.main()
