#!/usr/bin/env python3
"""scripts/guest-requests.py: the kernel test's host carries out only the
guest's whole request lines, so a line the serial port has handed over in
part is read whole at a later look, never cut short."""
import os
import runpy
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.normpath(os.path.join(HERE, '..', '..', 'scripts', 'guest-requests.py'))

# (guest output so far, the requests the host may carry out)
CASES = [
    (b'', []),
    (b'@@HOST un', []),
    (b'@@ disks ready\n@@HOST plug 1\n@@HOST un', ['@@HOST plug 1']),
    (b'@@HOST plug 1\n@@HOST unplug 1\n', ['@@HOST plug 1', '@@HOST unplug 1']),
    (b'@@HOST plug 2\n@@HOST unplug 2', ['@@HOST plug 2']),
    (b'  @@HOST plug 9\n@@HOSTplug 9\n', []),
    (b"\x00\xff\x1b[0m@@HOST plug 1\n@@HOST plug 3\n", ["@@HOST plug 3"]),
]


def whole_requests_of_helper():
    # The helper's own function, read in place (its main() does not run).
    return runpy.run_path(SCRIPT)['whole_requests']


def requests_in(data):
    with tempfile.NamedTemporaryFile() as out:
        out.write(data)
        out.flush()
        run = subprocess.run([sys.executable, SCRIPT, out.name], capture_output=True, timeout=60, check=True)
    return run.stdout.decode('latin-1').splitlines()


class GuestRequestsTest(unittest.TestCase):
    def test_only_whole_lines_are_requests(self):
        for data, expected in CASES:
            with self.subTest(data=data):
                self.assertEqual(requests_in(data), expected)

    def test_a_line_handed_over_a_byte_at_a_time_is_read_once_whole(self):
        whole_requests = whole_requests_of_helper()
        line = b'@@HOST unplug 2\n'
        for end in range(len(line)):
            self.assertEqual(whole_requests(b'@@HOST plug 2\n' + line[:end]), [b'@@HOST plug 2'])
        self.assertEqual(whole_requests(b'@@HOST plug 2\n' + line), [b'@@HOST plug 2', b'@@HOST unplug 2'])


if __name__ == '__main__':
    unittest.main()
