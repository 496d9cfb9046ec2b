#!/usr/bin/env python3
"""The kernel test's set-up (fetch and unpack Debian's kernel and udev
packages) from an empty cache folder, with stand-ins for apt-get, apt-cache
and dpkg-deb on PATH: a first run on a fresh machine must get through, and
a failing download must say which package it was."""
import os
import stat
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
SCRIPT = os.path.join(ROOT, 'scripts', 'kernel-test.sh')
KERNEL = 'linux-image-6.1.0-99-amd64'
VERSION = '6.1.0-99-amd64'

# Each stand-in notes its arguments in $STANDIN_CALLS. apt-get download
# writes an empty .deb into the current folder, as the real one does;
# FAIL_DOWNLOAD names a package whose download fails. apt-cache names the
# kernel only after apt-get update when NEEDS_UPDATE is set. dpkg-deb -x
# makes the folders the set-up reads from each package, the kernel's with
# a module the guest does not load. modprobe names each module's file and
# ahci's dependency; MISSING_MODULE names one it does not find.
APT_GET = r'''#!/bin/sh
echo "apt-get $*" >> "$STANDIN_CALLS"
case "$1" in
  update) touch "$STANDIN_DIR/updated" ;;
  download)
    [ "$2" = "$FAIL_DOWNLOAD" ] && { echo "E: Unable to locate package $2" >&2; exit 100; }
    : > "$2_1.0_amd64.deb" ;;
  *) exit 100 ;;
esac
'''
APT_CACHE = r'''#!/bin/sh
echo "apt-cache $*" >> "$STANDIN_CALLS"
[ -n "$NEEDS_UPDATE" ] && [ ! -e "$STANDIN_DIR/updated" ] && exit 0
echo "linux-image-amd64"
echo "  Depends: KERNEL"
'''.replace('KERNEL', KERNEL)
DPKG_DEB = r'''#!/bin/sh
echo "dpkg-deb $*" >> "$STANDIN_CALLS"
[ "$1" = -x ] || exit 2
case "$(basename "$2")" in
  linux-image-*)
    mkdir -p "$3/boot" "$3/lib/modules/VERSION/kernel"
    : > "$3/boot/vmlinuz-VERSION"
    for module in libata ahci sd_mod sg usb-storage uas xhci-pci unused; do
      : > "$3/lib/modules/VERSION/kernel/$module.ko"
    done ;;
  udev_*) mkdir -p "$3/bin" && : > "$3/bin/udevadm" ;;
  libsystemd-shared_*)
    mkdir -p "$3/usr/lib/x86_64-linux-gnu/systemd"
    : > "$3/usr/lib/x86_64-linux-gnu/systemd/libsystemd-shared-252.so" ;;
  *) exit 2 ;;
esac
'''.replace('VERSION', VERSION)
MODPROBE = r'''#!/bin/sh
echo "modprobe $*" >> "$STANDIN_CALLS"
[ "$1 $3 $5" = "-d -S --show-depends" ] || exit 1
[ "$6" = "$MISSING_MODULE" ] && { echo "modprobe: FATAL: Module $6 not found" >&2; exit 1; }
[ "$6" = ahci ] && echo "insmod $2/lib/modules/$4/kernel/libata.ko "
echo "insmod $2/lib/modules/$4/kernel/$6.ko "
'''
DEPMOD = r'''#!/bin/sh
echo "depmod $*" >> "$STANDIN_CALLS"
[ "$1" = -b ] && : > "$2/lib/modules/$3/modules.dep"
'''
GUEST_MODULES = ['libata.ko', 'ahci.ko', 'sd_mod.ko', 'sg.ko', 'usb-storage.ko', 'uas.ko', 'xhci-pci.ko']


class KernelSetupTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.dir = folder.name
        self.bin = os.path.join(self.dir, 'bin')
        os.makedirs(self.bin)
        for name, text in (('apt-get', APT_GET), ('apt-cache', APT_CACHE), ('dpkg-deb', DPKG_DEB),
                           ('modprobe', MODPROBE), ('depmod', DEPMOD)):
            path = os.path.join(self.bin, name)
            with open(path, 'w') as out:
                out.write(text)
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        # Stays empty until the script makes it: the first run on a new machine.
        self.cache = os.path.join(self.dir, 'cache')
        self.calls = os.path.join(self.dir, 'calls')

    def setup_run(self, **env):
        environment = dict(os.environ, PATH=self.bin + os.pathsep + os.environ['PATH'],
                           PELTRIX_CACHE=self.cache, STANDIN_CALLS=self.calls,
                           STANDIN_DIR=self.dir, TMPDIR=self.dir, FAIL_DOWNLOAD='', NEEDS_UPDATE='',
                           MISSING_MODULE='')
        environment.update(env)
        return subprocess.run(['bash', SCRIPT, '--setup-only'], capture_output=True, text=True,
                              env=environment, timeout=60)

    def calls_made(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as calls:
            return calls.read().splitlines()

    def assert_unpacked(self):
        kernel = os.path.join(self.cache, 'kernel', KERNEL + '_1.0_amd64')
        self.assertTrue(os.path.isfile(os.path.join(kernel, 'boot', 'vmlinuz-' + VERSION)))
        # Only the modules the guest loads stay in the cache.
        modules = os.listdir(os.path.join(kernel, 'lib', 'modules', VERSION, 'kernel'))
        self.assertEqual(sorted(modules), sorted(GUEST_MODULES))
        self.assertTrue(os.path.isfile(os.path.join(self.cache, 'kernel', 'udev_1.0_amd64', 'bin', 'udevadm')))
        self.assertTrue(os.path.isdir(os.path.join(self.cache, 'kernel', 'libsystemd-shared_1.0_amd64')))

    def test_an_empty_cache_is_filled_and_a_second_run_downloads_nothing(self):
        for needs_update in ('', '1'):
            with self.subTest(needs_update=needs_update):
                self.setUp()
                result = self.setup_run(NEEDS_UPDATE=needs_update)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn('set-up done', result.stdout.strip().splitlines()[-1])
                self.assert_unpacked()
                downloads = [c for c in self.calls_made() if c.startswith('apt-get download')]
                self.assertEqual(sorted(downloads), sorted(['apt-get download ' + KERNEL,
                                                            'apt-get download libsystemd-shared',
                                                            'apt-get download udev']))
                updates = [c for c in self.calls_made() if c.startswith('apt-get update')]
                self.assertEqual(len(updates), 1 if needs_update else 0)
                # The download folder is gone; only the cache keeps the packages.
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 sorted(['bin', 'cache', 'calls'] + (['updated'] if needs_update else [])))

                os.remove(self.calls)
                again = self.setup_run()
                self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
                self.assertEqual([c for c in self.calls_made() if not c.startswith('apt-cache')], [])

    def test_a_failing_download_ends_with_the_package_named_and_leaves_no_package(self):
        for package in (KERNEL, 'udev', 'libsystemd-shared'):
            with self.subTest(package=package):
                self.setUp()
                result = self.setup_run(FAIL_DOWNLOAD=package)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn('apt-get download %s failed' % package, result.stderr.strip().splitlines()[-1])
                self.assertNotIn('set-up done', result.stdout)
                kernel = os.path.join(self.cache, 'kernel')
                self.assertFalse([f for f in os.listdir(kernel) if f.startswith(package + '_')])

    def test_a_kernel_without_a_guest_module_is_not_kept(self):
        result = self.setup_run(MISSING_MODULE='uas')
        self.assertEqual(result.returncode, 1)
        self.assertIn('has no uas module', result.stderr.strip().splitlines()[-1])
        self.assertFalse(os.path.exists(os.path.join(self.cache, 'kernel', KERNEL + '_1.0_amd64')))
        # The next run starts the unpacking afresh and gets through.
        again = self.setup_run()
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assert_unpacked()

    @unittest.skipUnless(os.path.exists('/usr/sbin/depmod') or os.path.exists('/sbin/depmod'),
                         'needs the system depmod (kmod)')
    def test_a_plain_users_path_finds_depmod_in_the_system_folders(self):
        # Debian's PATH for a user leaves out /usr/sbin and /sbin, where
        # depmod is: the real one runs on the stand-in kernel's folder.
        os.remove(os.path.join(self.bin, 'depmod'))
        result = self.setup_run(PATH=self.bin + ':/usr/local/bin:/usr/bin:/bin')
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn('set-up done', result.stdout.strip().splitlines()[-1])
        modules = os.path.join(self.cache, 'kernel', KERNEL + '_1.0_amd64', 'lib', 'modules', VERSION)
        self.assertTrue(os.path.isfile(os.path.join(modules, 'modules.dep')))

    def test_no_kernel_named_even_after_an_update_fails_with_a_message(self):
        with open(os.path.join(self.bin, 'apt-cache'), 'w') as out:
            out.write('#!/bin/sh\nexit 0\n')
        result = self.setup_run()
        self.assertEqual(result.returncode, 1)
        self.assertIn('does not name the kernel package', result.stderr)


if __name__ == '__main__':
    unittest.main()
