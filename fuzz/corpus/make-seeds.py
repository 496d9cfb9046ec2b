#!/usr/bin/env python3
"""Writes the seeds of the targets whose input is read through
FuzzedDataProvider (usb_sysfs, drive_procedures, yield_counts, counter_hold,
daily_log_leftovers, the profile class and PARA choice of setting_files, the
DPD block of image_files) or must end with a check line (counter_note,
station_record), and the program folders of settings_load: inputs that pass each harness's first checks, so a run
starts from its deeper paths.

FuzzedDataProvider takes numbers from the input's end, one byte for a range
below 256 (min + byte % (range + 1)), a bool as a byte's low bit, and texts
from its front, each ended by a backslash and another character. A seed is
built here as those calls in the order the harness makes them.

    python3 fuzz/corpus/make-seeds.py    # rewrites the seed folders
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Input:
    def __init__(self):
        self.front = b""
        self.back = []  # bytes in the order they are taken (from the end)

    def number(self, value, low, high):
        assert low <= value <= high and high - low < 256
        self.back.append(value - low)

    def boolean(self, value):
        self.back.append(1 if value else 0)

    def byte(self, value):
        self.back.append(value & 0xFF)

    def u32(self, value):
        """A full-range uint32: four bytes, the most significant taken first."""
        self.back.extend(struct.pack(">I", value))

    def text(self, data):
        self.front += data.replace(b"\\", b"\\\\") + b"\\x"

    def bytes(self, tail=b""):
        """The input: the texts, then `tail` (what the harness takes whole
        from the front), then the numbers, the first taken last in the file."""
        return self.front + tail + bytes(reversed(self.back))


# usb_sysfs: root hubs, then steps (0 device, 1 peer link, 2 disk), then the
# attribute files overwritten (none here).
VERSIONS = ["1.10", "2.00", "2.10", "3.00", "3.10", "3.20", ""]


def device_name(i, name):
    bus, rest = name.split("-")
    ports = rest.split(".")
    i.number(int(bus), 1, 3)
    i.number(int(ports[0]), 1, 8)
    i.number(len(ports) - 1, 0, 2)
    for port in ports[1:]:
        i.number(int(port), 1, 8)


def usb_sysfs(roots, steps):
    i = Input()
    for version, ports in roots:
        i.number(VERSIONS.index(version), 0, 6)
        i.number(ports, 0, 8)
    for step in steps:
        kind = step[0]
        if kind == "device":
            _, name, version, hub, ports, storage, identity = step
            i.number(0, 0, 3)
            device_name(i, name)
            i.number(VERSIONS.index(version), 0, 6)
            i.boolean(hub)
            i.number(ports, 0, 8)
            i.boolean(storage)
            i.boolean(identity is not None)
            if identity is not None:
                i.text(identity[0])
                i.text(identity[1])
        elif kind == "peers":
            _, a, pa, b, pb = step
            i.number(1, 0, 3)
            device_name(i, a)
            i.number(pa, 1, 8)
            device_name(i, b)
            i.number(pb, 1, 8)
        elif kind == "disk":
            _, usb, partitions = step
            i.number(2, 0, 3)
            i.boolean(usb is not None)
            if usb is not None:
                device_name(i, usb)
            i.number(partitions, 0, 2)
    return i.bytes()


USB_SYSFS = {
    # A USB 2 and a USB 3 disk on the two speeds of one connector, and a
    # disk on a SATA host (the first step's disk would be sda, the system
    # disk, so the disks come later).
    "two-speeds": usb_sysfs(
        [("2.00", 4), ("3.00", 4), ("3.10", 2)],
        [("device", "1-2", "2.00", False, 0, True, (b"152d", b"0578")),
         ("device", "2-2", "3.00", False, 0, False, (b"174c", b"55aa")),
         ("peers", "1-2", 2, "2-2", 2),
         ("disk", "1-2", 1),
         ("disk", "2-2", 2),
         ("disk", None, 0)]),
    # Drives behind a hub behind a hub, the hubs' ports linked to their peers.
    "hubs": usb_sysfs(
        [("2.00", 8), ("3.20", 8), ("2.10", 1)],
        [("device", "1-1", "2.10", True, 4, True, None),
         ("device", "2-1", "3.20", True, 4, False, None),
         ("peers", "1-1", 1, "2-1", 1),
         ("device", "1-1.3", "2.00", True, 4, True, None),
         ("device", "1-1.3.2", "2.00", False, 0, True, (b"0x1234", b"ABCD")),
         ("device", "2-1.4", "3.10", False, 0, False, (b"05e3", b"0749")),
         ("disk", "1-1.3.2", 0),
         ("disk", "2-1.4", 1),
         ("disk", "1-1", 0)]),
    # A device still enumerating (no version), one with a bad identity, and
    # disks named on ports past the hubs' last.
    "half-enumerated": usb_sysfs(
        [("1.10", 2), ("", 3), ("3.00", 0)],
        [("device", "1-2", "", False, 0, True, (b"zz", b"")),
         ("device", "2-3", "3.00", False, 0, True, (b"ffff", b"ffff")),
         ("disk", "1-2", 2),
         ("disk", "2-3", 0),
         ("disk", "3-8", 1),
         ("peers", "1-2", 8, "3-1", 1)]),
}


# drive_procedures: the geometry, mode and channel from the end; every read
# of the drive answers with the rest (cycled).
def drive_procedures(reply, channels=2, banks=1, blocks=8, pages=4, sector_shift=3, auto_inherit=True,
                     search_range=2, usb_path=False, mode=1, ch=0x10):
    i = Input()
    i.number(channels, 1, 4)
    i.number(banks, 1, 2)
    i.number(blocks, 4, 32)
    i.number(pages, 2, 16)
    i.number(sector_shift, 0, 5)
    i.boolean(auto_inherit)
    i.number(search_range, 1, 4)
    i.boolean(usb_path)
    i.byte(mode)
    i.byte(ch)
    return i.bytes(reply)


def sector(fill=0, at=(), size=512):
    data = bytearray([fill]) * size
    for offset, value in at:
        data[offset:offset + len(value)] = value
    return bytes(data)


# A status read takes the reply's first sector: on a SATA carrier it must
# begin with the carrier mark 0xE5, then a status that is neither busy nor
# 0 (a page the drive could not read).
STATUS = sector(at=[(0, b"\xe5\x01\x00")])


def page_reply(page, page_sectors):
    """A reply whose first sector answers the status reads and whose
    channel 1 slot (one page in) holds `page`."""
    size = 512 * page_sectors
    return STATUS + bytes(size - 512) + sector(at=[(0, page)], size=size) if size > 512 else STATUS + page


MBR_NTFS = sector(at=[(3, b"NTFS    "), (0x1BE + 4, b"\x07"), (0x1BE + 8, struct.pack("<I", 2048)),
                      (0x1BE + 12, struct.pack("<I", 4096)), (510, b"\x55\xaa")])
GPT = sector(at=[(0, b"EFI PART"), (0x48, struct.pack("<Q", 2)), (0x50, struct.pack("<I", 4)),
                 (0x54, struct.pack("<I", 128)), (0x1BE + 4, b"\xee"), (510, b"\x55\xaa")])
# A sorting page of channel 1: its mark, a result, and the loader-block
# marks and the sorting image's tag further in.
SORT_PAGE = sector(at=[(0, b"SORT"), (768, b"RDT_"), (720, b"TZSSD")], size=1024)

DRIVE_PROCEDURES = {
    "ntfs-partition": drive_procedures(MBR_NTFS),
    "gpt": drive_procedures(GPT, channels=1, blocks=4),
    # Over USB the status is the first byte alone: "S" is neither busy nor 0.
    "sorting-result-usb": drive_procedures(SORT_PAGE, channels=4, banks=2, blocks=16, pages=8, sector_shift=1,
                                           usb_path=True, ch=0x00),
    "sorting-result-sata": drive_procedures(page_reply(SORT_PAGE, 2), channels=2, blocks=8, sector_shift=1,
                                            ch=0x01, mode=5),
    "all-ones": drive_procedures(b"\xff" * 512, channels=1, banks=1, blocks=4, pages=2, sector_shift=0,
                                 auto_inherit=False, usb_path=True, mode=0xFF, ch=0xFF),
}

# counter_note: a lock file's note with the lines that say whose it is, as
# the program writes it (its check line the CRC-32 of the lines before), and
# the same lines without a check line, which the harness adds itself.
NOTE_LINES = (b"# Lock file of the settings file beside it, which Peltrix stations share; the next numbers START "
              b"saved there.\n"
              b"file=/srv/line 3/station 12/ZARODU.ini\n"
              b"lockfile=1234567\n"
              b"SerialNum=0000000009\n"
              b"UID=000000009\n")


def with_check_line(lines):
    return lines + b"check=%08X\n" % zlib.crc32(lines)


COUNTER_NOTE = {
    "owned-note": with_check_line(NOTE_LINES),
    # A START's save cut short after the file took its line: the line to
    # come, noted with the seat of the lock file it was noted in.
    "line-to-come": with_check_line(b"to=3f0c9a1e5b7d42c8a6e01f9b2d4c7e53\ntoseat=1234567@1797379501324971469\n"),
    "owned-lines": NOTE_LINES,
    "owner-only-lines": b"file=ZARODU.ini\nlockfile=18446744073709551615\n",
}


# station_record: the first byte says whether the harness adds the check
# line (1) or the record has its own (0). This version's record (format 3:
# products by look and line), the second version's (looks, files and inode
# numbers, no line) and the first's (masks as spelled; two of one look,
# whose higher counters are kept).
RECORD_HEADER = (b"# The next numbers this program folder's STARTs saved, per product and line, and the settings file "
                 b"they were numbered from; Peltrix compares START's counters with them.\n")
RECORD_LINES = (RECORD_HEADER + b"format=3\n"
                b"[YJ##########]\n"
                b"line=3f0c9a1e5b7d42c8a6e01f9b2d4c7e53\n"
                b"file=/srv/line 3/ZARODU.ini\n"
                b"SerialNum=0000000058\n"
                b"UID=000000058\n"
                b"[YJ##########]\n"
                b"file=/srv/old line/ZARODU.ini\n"
                b"SerialNum=0000000040\n"
                b"[\\x5BZK\\x5D\\x0D###]\n"
                b"line=0123456789abcdef0123456789abcdef\n"
                b"file=/a\\x0Ab\\x5C/ZARODU.ini\n"
                b"UID=00000000A\n")
SECOND_FORMAT_LINES = (b"# The next numbers this program folder's STARTs saved, per product, and the settings file they "
                       b"were numbered from; Peltrix compares START's counters with them.\n"
                       b"format=2\n"
                       b"[YJ##########]\n"
                       b"file=/srv/line 3/ZARODU.ini\n"
                       b"lockfile=1234567\n"
                       b"SerialNum=0000000058\n"
                       b"UID=000000058\n"
                       b"[\\x5BZK\\x5D\\x0D###]\n"
                       b"file=/a\\x0Ab\\x5C/ZARODU.ini\n"
                       b"UID=00000000A\n")
FIRST_FORMAT_LINES = (b"# The next numbers this program folder's STARTs saved, per serial mask; Peltrix compares START's "
                      b"counters with them.\n"
                      b"[YJ0#########]\n"
                      b"SerialNum=000000012\n"
                      b"UID=000000003\n"
                      b"[YJ##########]\n"
                      b"SerialNum=0000000005\n"
                      b"UID=000000009\n"
                      b"[ZK_]\n"
                      b"UID=000000007\n")

# The same masks with counters that hold letters of either case.
FIRST_FORMAT_LETTERS = (b"[YJ0#########]\n"
                        b"SerialNum=00000000b\n"
                        b"UID=0000000Z\n"
                        b"[YJ##########]\n"
                        b"SerialNum=000000000C\n"
                        b"UID=0000000y\n")

# A product of a line and one of none after it, each with its own counters.
LINE_THEN_NONE = (RECORD_HEADER + b"format=3\n"
                  b"[YJ##########]\n"
                  b"line=3f0c9a1e5b7d42c8a6e01f9b2d4c7e53\n"
                  b"SerialNum=0000000058\n"
                  b"[ZK##########]\n"
                  b"UID=000000007\n")

STATION_RECORD = {
    "record": b"\x00" + with_check_line(RECORD_LINES),
    "record-lines": b"\x01" + RECORD_LINES,
    "bad-check": b"\x00" + RECORD_LINES + b"check=00000000\n",
    "second-format": b"\x00" + with_check_line(SECOND_FORMAT_LINES),
    "second-format-lines": b"\x01" + SECOND_FORMAT_LINES,
    "earlier": b"\x00" + with_check_line(FIRST_FORMAT_LINES),
    "earlier-lines": b"\x01" + FIRST_FORMAT_LINES,
    "earlier-letters": b"\x00" + with_check_line(FIRST_FORMAT_LETTERS),
    "line-then-none": b"\x00" + with_check_line(LINE_THEN_NONE),
}


# yield_counts: the runs booked, the file when this copy read it, the rest
# the file when it writes (another copy wrote between).
def yield_counts(total, passed, at_read, at_write):
    i = Input()
    i.u32(total)
    i.u32(passed)
    i.text(at_read)
    return i.bytes(at_write)


def counts(total, passed):
    return b"[TestRecord]\r\nTotalTestCount=%s\r\nNumberOfPass=%s\r\n" % (total, passed)


YIELD_COUNTS = {
    "another-copy-wrote": yield_counts(4, 3, counts(b"8", b"7"), counts(b"12", b"11")),
    "bad-counter-kept": yield_counts(2, 2, counts(b"8", b"7"), counts(b"twelve", b"11")),
    "no-file-yet": yield_counts(1, 0, b"", b""),
    "at-the-top": yield_counts(10, 10, counts(b"4294967290", b"1"), counts(b"4294967290", b"4294967295")),
    "other-sections": yield_counts(3, 1, b"[Main]\r\nLeft=1\r\n", b"[Main]\r\nLeft=1\r\n[TestRecord]\r\nNumberOfPass=2\r\n"),
}


# setting_files, the profile class: the reader and its options, the
# section written and erased (one of the text's own, by index), more of its
# headers among the lines (how many, where, their case), then the text.
def setting_files_input(which):
    """The reader `which` with the options at their first values."""
    i = Input()
    i.number(which, 0, 6)
    i.number(0, 0, 5)
    i.number(0, 0, 3)
    i.byte(0)
    i.boolean(False)
    return i


def profile_round_trip(section, key, value, own, copies, places, cases, text):
    i = setting_files_input(4)
    for word in (section, key, value):
        i.text(word)
    i.byte(own)
    i.number(copies, 0, 3)
    i.u32(places)
    i.byte(cases)
    return i.bytes(text)


# The PARA folder's names as pieces (0 B27A, 1 BIC3, 2 TSB, 3 SDK, 4 RAID,
# 5 raid, 6 _, 7 TLC, 8 Para, 9 .ini), each a file or a folder, a filter,
# the part (B27A, BIC3 or none), its vendor and the RAID option.
def para_choice(names, filters, comma, part, vendor, raid):
    i = setting_files_input(6)
    i.number(len(names), 0, 6)
    for pieces, folder in names:
        i.number(len(pieces), 1, 6)
        for piece in pieces:
            i.byte(piece)
        i.boolean(folder)
    i.number(len(filters), 0, 2)
    for pieces in filters:
        i.number(len(pieces), 1, 6)
        for piece in pieces:
            i.byte(piece)
    i.boolean(comma)
    i.boolean(part == "B27A")
    if part != "B27A":
        i.boolean(part == "BIC3")
    i.number(vendor, 0, 5)
    i.boolean(raid)
    return i.bytes()


SETTING_FILES = {
    # "[Setting]" twice in the text and twice more among its lines.
    "repeated-sections": profile_round_trip(b"k", b"k", b"v", 2, 2, 0x0401, 0x5A,
                                            b"[Setting]\r\nKey=1\r\n[Other]\r\nx=1\r\n[setting]\r\nkey=2\r\n"),
    # A RAID file before the part's own, a folder that fits, a TSB file for vendor 2.
    "para-choice": para_choice([([0, 6, 4, 6, 8, 9], False), ([0, 6, 7, 6, 8, 9], True), ([0, 6, 2, 6, 7, 9], False),
                                ([1, 6, 2, 9], False)], [[7]], False, "B27A", 2, False),
    "para-choice-raid": para_choice([([0, 6, 4, 6, 8, 9], False), ([0, 6, 8, 9], False), ([8, 6, 9], False)],
                                    [], True, "B27A", 0, True),
}


# image_files: the DPD block from the settings of the fixture's settings
# file, with and without a system info page of zeros after it.
def dpd_block(settings, info):
    i = Input()
    i.number(4, 0, 4)
    i.boolean(False)
    i.number(0, 0, 2)
    for n in range(32):
        i.byte(n % 3)
    for value in (64, 500, 40, 2, 0, 4):
        i.byte(value >> 8)
        i.byte(value & 0xFF)
    i.text(b"SN0001")
    i.text(settings)
    return i.bytes(info)


# window_files, the sorting firmware's SPI image: the two LDPC files, then
# the firmware.
def sorting_spi_image(ldpc1, ldpc2, firmware):
    i = Input()
    i.byte(6)
    i.text(ldpc1)
    i.text(ldpc2)
    return i.bytes(firmware)


WINDOW_FILES = {
    "sorting_spi_image": sorting_spi_image(bytes(range(256)) * 16, b"\x5a" * 100,
                                           bytes((n * 7 + 1) & 0xFF for n in range(9001))),
}


# settings_load: which files are missing (a bit each: settings file, flash
# list, mem.ini, PARA file, TMC.ini, Dram.ini), which one is a folder (6 or
# more: none) and the editor's write (1 writes, 3 is refused), then the
# fixture folder's files and what the editor writes.
def fixture(name):
    with open(os.path.join(HERE, "..", "..", "tests", "data", "flashlist", name), "rb") as f:
        return f.read()


def settings_load(missing, folder, editor, edited=b""):
    files = [fixture(n) for n in ("ZARODU.ini", "Flash.ini", "DAT/mem.ini", "PARA/B27A_TLC_Para.ini", "TMC.ini",
                                  "Dram.ini")]
    return bytes([missing, folder, editor]) + b"\x1e".join(files) + b"\x1e" + edited


EDITED = fixture("ZARODU.ini").replace(b"CustomTitle=", b"CustomTitle=edited", 1)
SETTINGS_LOAD = {
    "whole": settings_load(0, 255, 1, EDITED),
    "no_dram": settings_load(1 << 5, 255, 3, EDITED),
    "para_folder": settings_load(0, 3, 0),
    "no_settings_file": settings_load(1, 255, 1, b"[Setting]\r\n"),
    "no_flash_list": settings_load(2, 255, 0),
}
IMAGE_FILES = {
    "dpd-block": dpd_block(fixture("ZARODU.ini"), b""),
    "dpd-block-info-page": dpd_block(fixture("ZARODU.ini"), bytes(1504)),
}


# counter_hold: places are 0 none, 1 the file, 2 the station's name for it,
# 3 another place, 4 one that is gone; lines 0 none, 1 and 2 two lines'
# identities, 3 no identity; a counter (kind, number, width) with kind 1 a
# number in `width` places, 2 the same with a letter, 3 in ten places.
NONE, FILE, STATION, OTHER, GONE = range(5)
LINE_A, LINE_B = 1, 2


def hold_counter(i, counter):
    if counter is None:
        i.number(0, 0, 3)
        return
    kind, number, width = counter
    i.number(kind, 0, 3)
    i.number(number, 0, 40)
    if kind != 3:
        i.number(width, 1, 11)


def ten(number):
    return (3, number, None)


def hold_settings(i, serial, uid, line, line_file=None):
    hold_counter(i, serial)
    hold_counter(i, uid)
    i.number(line, 0, 3)
    if line_file is not None:
        i.number(line_file, 0, 4)


# seat: 0 none, 1 its own, 2 its inode alone (lockfile=), 3 another inode,
# 4 another birth time, 5 another inode alone (lockfile=); moved_seat, where
# the line moved: 0 none, 1 the lock file START holds, 2 another inode;
# to, the line a START's save cut short was giving the file, and to_seat,
# where it noted it: 0 no seat (an earlier version's), 1 this lock file, 2
# another inode.
def hold_note(i, line, seat, moved_to, serial, uid, moved_seat=0, file=None, to=NONE, to_seat=0):
    i.number(line, 0, 2)
    if file is not None:
        i.number(file, 0, 4)
    i.number(seat, 0, 5)
    i.number(moved_to, 0, 4)
    if moved_to != NONE:
        i.number(moved_seat, 0, 2)
    hold_counter(i, serial)
    hold_counter(i, uid)
    i.number(to, 0, 2)
    if to != NONE:
        i.number(to_seat, 0, 2)


def counter_hold(settings, lock=None, other=None, station=None, keeper=False, yes=True, zero_mask=False,
                 no_birth_times=False, step=None):
    """settings: (serial, uid, line, LineFile); lock: None (no lock file),
    "empty", bytes (no record) or (line, file, seat, movedto, serial, uid);
    other: None or ((serial, uid, line), None or (line, seat, movedto,
    serial, uid)); station: None, bytes, or [(own look, line, file, serial,
    uid)]; no_birth_times: START reads the seats where the file system keeps
    no birth time."""
    i = Input()
    i.boolean(keeper)
    i.boolean(zero_mask)
    i.boolean(True)
    i.boolean(True)
    hold_settings(i, *settings)
    if lock is None:
        i.number(0, 0, 3)
    elif lock == "empty":
        i.number(1, 0, 3)
    elif isinstance(lock, bytes):
        i.number(3, 0, 3)
        i.text(lock)
    else:
        line, file, seat, moved_to, serial, uid, *to = lock
        i.number(2, 0, 3)
        hold_note(i, line, seat, moved_to, serial, uid, 0, file, *to)
    i.boolean(other is not None)
    if other is not None:
        other_settings, other_note = other
        hold_settings(i, *other_settings)
        i.boolean(other_note is not None)
        if other_note is not None:
            hold_note(i, *other_note)
    if station is None:
        i.number(0, 0, 2)
    elif isinstance(station, bytes):
        i.number(2, 0, 2)
        i.text(station)
    else:
        i.number(1, 0, 2)
        i.number(len(station), 1, 3)
        for own_look, line, file, serial, uid in station:
            i.boolean(own_look)
            i.number(line, 0, 2)
            i.number(file, 0, 4)
            hold_counter(i, serial)
            hold_counter(i, uid)
    i.boolean(yes)
    if no_birth_times or step is not None:
        i.boolean(no_birth_times)
    if step is not None:  # the numbers START hands out once it holds
        i.number(step, 0, 12)
    return i.bytes()


THE_LINES = ((ten(5), ten(5), LINE_A), (LINE_A, 1, NONE, ten(5), ten(5)))  # the line's file with its record
COUNTER_HOLD = {
    # The line's file through a link, its record, this station's record.
    "line": counter_hold((ten(5), ten(5), LINE_A, FILE), lock=(LINE_A, FILE, 1, NONE, ten(5), ten(5)),
                         station=[(True, LINE_A, FILE, ten(5), ten(5))]),
    # START numbers three drives and saves; then Save INI to the other
    # place, whose counters are higher (asked about) or lower.
    "start-saves": counter_hold((ten(5), ten(5), LINE_A, FILE), lock=(LINE_A, FILE, 1, NONE, ten(5), ten(5)),
                                other=((ten(9), ten(9), LINE_A), None), station=[(True, LINE_A, FILE, ten(5), ten(5))],
                                step=3),
    "start-saves-over-lower": counter_hold((ten(7), ten(7), NONE, NONE), other=((ten(2), ten(2), NONE), None),
                                           yes=False, step=12),
    # The loaded counter is made up ("3A" where decimal digits belong): a
    # save to the other place keeps its higher counter.
    "made-up-over-other": counter_hold(((2, 3, 1), ten(5), NONE, NONE), other=(((1, 40, 10), ten(5), NONE), None),
                                       yes=False),
    # Below this station's next number, of the line and of no line.
    "below-station": counter_hold((ten(5), ten(5), LINE_A, FILE), lock=(LINE_A, FILE, 1, NONE, ten(5), ten(5)),
                                  station=[(True, LINE_A, FILE, ten(9), ten(5)), (True, NONE, NONE, ten(5), ten(12))],
                                  zero_mask=True),
    # A station's link that became a copy: the line's file is elsewhere.
    "copy-of-line": counter_hold((ten(5), ten(5), LINE_A, OTHER), other=THE_LINES,
                                 station=[(True, LINE_A, OTHER, ten(5), ten(5))], keeper=True),
    # The line's file and record copied here while the line's are still there.
    "record-copied": counter_hold((ten(5), ten(5), LINE_A, OTHER), lock=(LINE_A, OTHER, 1, NONE, ten(5), ten(5)),
                                  other=THE_LINES),
    # Restored from a backup: the record names this file but another lock
    # file; the file's counters at the record's, or set back below it too.
    "restored": counter_hold((ten(9), ten(9), LINE_A, FILE), lock=(LINE_A, FILE, 3, NONE, ten(9), ten(9)),
                             station=[(True, LINE_A, GONE, ten(7), ten(7))]),
    "restored-set-back": counter_hold((ten(5), ten(5), LINE_A, FILE), lock=(LINE_A, FILE, 3, NONE, ten(9), ten(9)),
                                      station=[(True, LINE_A, GONE, ten(7), ten(7))]),
    # The line moved to the other place; and moved here from it.
    "moved-away": counter_hold((ten(5), ten(5), LINE_A, FILE), lock=(LINE_A, FILE, 1, OTHER, ten(5), ten(5)),
                               other=THE_LINES, keeper=True),
    "moved-here": counter_hold((ten(5), ten(5), LINE_A, FILE), lock=(LINE_A, OTHER, 4, NONE, ten(5), ten(5)),
                               other=((ten(5), ten(5), LINE_A), (LINE_A, 1, STATION, ten(5), ten(5), 1))),
    # A move noted for another lock file vouches for none here.
    "moved-to-another-seat": counter_hold((ten(5), ten(5), LINE_A, FILE), lock=(LINE_A, OTHER, 4, NONE, ten(5), ten(5)),
                                          other=((ten(5), ten(5), LINE_A), (LINE_A, 1, STATION, ten(5), ten(5), 2))),
    # An earlier version's file and record: no line, the lock file's inode alone.
    "earlier-version": counter_hold((ten(7), (1, 7, 3), NONE), lock=(NONE, FILE, 2, NONE, ten(7), None),
                                    station=[(True, NONE, FILE, ten(6), (1, 2, 9))]),
    # An earlier version's record on this lock file, the file since given a line.
    "earlier-version-of-line": counter_hold((ten(7), ten(7), LINE_A, NONE), lock=(NONE, FILE, 1, NONE, ten(7), None)),
    # An earlier version's record copied from another lock file.
    "earlier-version-copied": counter_hold((ten(7), (1, 7, 3), NONE, NONE), lock=(NONE, FILE, 5, NONE, ten(7), None)),
    # A lock file made anew on the inode number the line's had: born later.
    "inode-came-round": counter_hold((ten(5), ten(5), LINE_A, FILE), lock=(LINE_A, FILE, 4, NONE, ten(5), ten(5))),
    # Read where the file system keeps no birth time: a record restored from
    # another lock file; the line's own, whose birth time cannot be told; a
    # copy of the line's file whose other place holds a copied record.
    "restored-no-birth-times": counter_hold((ten(9), ten(9), LINE_A, FILE), lock=(LINE_A, FILE, 3, NONE, ten(9), ten(9)),
                                            no_birth_times=True),
    "line-no-birth-times": counter_hold((ten(5), ten(5), LINE_A, FILE), lock=(LINE_A, FILE, 4, NONE, ten(5), ten(5)),
                                        no_birth_times=True),
    "copy-of-copied-line": counter_hold((ten(5), ten(5), LINE_A, OTHER),
                                        other=((ten(5), ten(5), LINE_A), (LINE_A, 3, NONE, ten(5), ten(5))),
                                        keeper=True, no_birth_times=True),
    # A file of another line's record, and records that are none.
    "other-line": counter_hold((ten(5), (2, 5, 8), LINE_B, GONE), lock=(LINE_A, FILE, 1, NONE, ten(5), ten(5)),
                               station=b"format=3\n[YJ##########]\n"),
    # START's save cut short after the file took its line, before the
    # line's record: the note of the line to come in this lock file; in a
    # copy of it (cp -a) while the note is still in the line's; an earlier
    # version's note with no seat, asked about.
    "line-to-come": counter_hold((ten(5), ten(5), LINE_A, FILE), lock=(NONE, NONE, 0, NONE, None, None, LINE_A, 1),
                                 keeper=True),
    "line-to-come-copied": counter_hold((ten(5), ten(5), LINE_A, OTHER), lock=(NONE, NONE, 0, NONE, None, None, LINE_A, 2),
                                        other=((ten(5), ten(5), LINE_A), (NONE, 0, NONE, None, None, 0, None, LINE_A, 1)),
                                        keeper=True),
    "line-to-come-no-seat": counter_hold((ten(5), ten(5), LINE_A, FILE), lock=(NONE, NONE, 0, NONE, None, None, LINE_A, 0),
                                         keeper=True),
    "no-records": counter_hold(((1, 5, 2), ten(5), 3, GONE), lock=b"SerialNum=9\n", station=[(False, LINE_B, GONE, ten(40), None)]),
}


# daily_log_leftovers: two days' logs (None: none, "folder", "large", or
# (header, text)), then the temporary files of their saves: (log, kind,
# cut, header, text, line end) with kind 0 the log's text, 1 its first
# `cut` bytes, 2 no text of it, 3 past the read limit; then the bytes of
# the files the sweep leaves alone.
LOG_HEADER = b"  No.\t Port.\t     StartTime \t     EndTime \t SerialNumber\t WWN\tResult\t\r\n"


def daily_log_leftovers(logs, leftovers, others=b"[Result]\r\n"):
    i = Input()
    texts = []
    for log in logs:
        if log is None or log in ("folder", "large"):
            i.number({None: 0, "folder": 2, "large": 3}[log], 0, 3)
            texts.append(b"")
            continue
        header, text = log
        i.number(1, 0, 3)
        i.boolean(header)
        i.text(text)
        texts.append((LOG_HEADER if header else b"") + text)
    i.number(len(leftovers), 1, 4)
    for log, kind, cut, header, text, line_end in leftovers:
        i.number(log, 0, 1)
        i.number(kind, 0, 3)
        if kind == 3:
            continue
        start = texts[log] if kind == 0 else texts[log][:cut] if kind == 1 else b""
        if kind == 1:
            i.number(cut, 0, len(texts[log]))
        if not start:
            i.boolean(header)
        i.text(text)
        i.boolean(line_end)
    i.text(others)
    return i.bytes()


SHORT_LOG = (False, b"000001\tL1\r\n")
DAILY_LOG_LEFTOVERS = {
    "lines-added": daily_log_leftovers([(True, b"000001\tL1\r\n"), None], [(0, 0, 0, False, b"000002\tL2", True)]),
    # The last line cut short, and a log that changed since: kept beside it
    # (its first name taken already).
    "kept-beside": daily_log_leftovers([SHORT_LOG, (False, b"000001\tL1\r\n000002\tX\r\n")],
                                       [(0, 0, 0, False, b"000002\tL2\r\n0000", False),
                                        (1, 1, 12, False, b"000002\tL2", True)]),
    # A new log, and a save killed after its header alone.
    "new-log": daily_log_leftovers([None, None], [(0, 2, 0, True, b"000001\tL1", True),
                                                  (1, 2, 0, True, b"", False)]),
    # Nothing the log lacks: the log itself, or a part of it.
    "nothing-new": daily_log_leftovers([SHORT_LOG, SHORT_LOG], [(0, 0, 0, False, b"", False),
                                                                (1, 1, 5, False, b"", False)]),
    # A folder in the log's place, a log and a temporary file past the limit.
    "unreadable": daily_log_leftovers(["large", "folder"], [(0, 2, 0, True, b"000001\tL1", True),
                                                           (1, 2, 0, False, b"000001\tL1", True),
                                                           (0, 3, 0, False, b"", False)]),
}


def write(folder, seeds):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


write("usb_sysfs", USB_SYSFS)
write("drive_procedures", DRIVE_PROCEDURES)
write("counter_note", COUNTER_NOTE)
write("yield_counts", YIELD_COUNTS)
write("setting_files", SETTING_FILES)
write("image_files", IMAGE_FILES)
write("settings_load", SETTINGS_LOAD)
write("window_files", WINDOW_FILES)
write("station_record", STATION_RECORD)
write("counter_hold", COUNTER_HOLD)
write("daily_log_leftovers", DAILY_LOG_LEFTOVERS)


# drive_result_reads: the reader (first byte), the part (channels, CEs,
# planes and dies per CE; the page's sector shift; blocks; the die map's
# first two slots), two bytes of switches, the IDENTIFY model (0 sorting
# firmware, 1 GDP), the result block of every die; then the reply stream,
# each read a two-byte length and its bytes (repeated over the read).
def drive_result_reads(reader, stream, channels=2, sector_shift=4, die_map=b"\x00\x01\xff\xff\xff\xff\xff\xff",
                       switches=(0x01, 0x00), model=0, block=8, blocks=8):
    part = (channels - 1) | 1 << 3  # one CE, two planes, one die per CE
    head = bytes([reader, part, sector_shift, blocks]) + die_map + bytes([switches[0], switches[1], model, block])
    return head + stream


def chunk(data):
    return struct.pack("<H", len(data)) + data


def refused(later=0):
    """A failure in the stream: the command that meets it, or the one `later`
    commands on, is refused."""
    return struct.pack("<H", 0xFF00 | later)


# Good status on a SATA carrier wherever a read comes. Sorting pages are
# 8 KB at least (sector shift 4).
_G = chunk(b"\xe5\x01\x00")
GOOD_READS = _G * 64


# An IDENTIFY image as drives fill it: texts padded with blanks to their
# whole fields (byte pairs swapped), the words between them set.
def identify_image(serial, firmware, model):
    def field(text, n):
        t = text.ljust(n).encode()
        return bytes(b for i in range(0, n, 2) for b in (t[i + 1], t[i]))
    return bytes([0x40, 0x04]) + bytes(18) + field(serial, 20) + b"\x03\x00\x00\x02\x04\x00" + \
        field(firmware, 8) + field(model, 40)


IDENTITY = identify_image("SN0123456789", "FW10", "Model 512")
# A loader-area page of the system firmware, its identity record filled.
# The sorting firmware's serial number and WWN at 80 and 276, in full.
MARK_PAGE = sector(at=[(720, b"TZSSD"), (0, IDENTITY), (96, IDENTITY), (80, b"RS0123456789ABCDEFGH\x01\x02"),
                       (216, b"\x50\x00\x12\x34\x56\x78\x9a\xbc"), (276, b"\x50\x00\x56\x78\x9a\xbc\xde\xf0")],
                   size=2048)
FIRMWARE_PAGE = sector(at=[(96, IDENTITY), (720, b"info"), (972, b"\x03\x03")], size=2048)

# A 40-byte pattern that, repeated over a page, reads as a tagged mark page
# of die 0 (tag and counts past byte 5148 fall on its zeros) whose whole
# information names serial number SN000001.
def marked_pattern(serial=b"SN000001"):
    return b"SORT" + bytes(12) + serial.ljust(8, b"\0") + bytes(16)


_M_G = chunk(marked_pattern()) + _G
_D_G = chunk(b"\x80" + bytes(39)) + _G
_B_G = chunk(b"BB\x01\x00\x05\x00\x01\x00" + bytes(32)) + _G
# Whole information whose per-plane and per-die limits (bytes 12-15) no
# count reaches, every die's result 0 and no drive-level limit.
_W_G = chunk(bytes(12) + b"\xff\xff\xff\xff" + bytes(240)) + _G


# The check pass (whole information, die-info page with a valid record 0),
# the bad-block pass of two dies, then each die's pages in turn.
def two_dies(m_g=_M_G, d_g=_D_G):
    return m_g + d_g + (_B_G * 2) + (m_g * 3 + d_g + m_g * 8) * 2


# A die-info record whose counts differ from each other: bad blocks 9 (2,
# 3, 1 and 3 of the planes), ECC 5, program 6 and erase 7 failures, factory
# bad 4.
_D_COUNTED_G = chunk(b"\x80" + bytes(7) + struct.pack("<HH4HHHHBH", 9, 0, 2, 3, 1, 3, 5, 6, 7, 0, 4) + bytes(19)) + _G


DRIVE_RESULT_READS = {
    "readout-marked": drive_result_reads(0, _M_G * 40),
    "readout": drive_result_reads(0, GOOD_READS),
    # The die map puts a die on CH3 of a part of two channels: its pages lie
    # past the page buffer, so the read-out is refused and is never whole.
    "readout-die-past-the-part": drive_result_reads(0, GOOD_READS, blocks=1,
                                                    die_map=b"\x0b\x01\xff\xff\xff\xff\xff\xff"),
    # The same on one channel of pages too small for the result pages: the
    # die map is still what the read-out is refused for.
    "readout-die-past-a-small-part": drive_result_reads(0, GOOD_READS, channels=1, sector_shift=0),
    # A serial number ending in a folder's slash: the drive's folder stays
    # one level under Sorting_Log.
    "readout-serial-path": drive_result_reads(0, two_dies(chunk(marked_pattern(b"SN/")) + _G)),
    "readout-dies": drive_result_reads(0, two_dies()),
    "readout-dies-counted": drive_result_reads(0, two_dies(d_g=_D_COUNTED_G)),
    "easy-sort": drive_result_reads(1, GOOD_READS),
    # After the scan, each die's bad-block table (one bad block), mark page
    # and whole information.
    **{f"easy-sort-marked-{n}": drive_result_reads(
        1, _G * n + (_B_G + _M_G * 2) * 4) for n in (1, 2, 3)},
    # After the scan (its start, status and result blocks), each die's
    # bad-block table, mark page and whole information whose limits no
    # count reaches: a passed drive; and the same with the first die's
    # bad-block table refused (the second die's pages follow).
    "easy-sort-pass": drive_result_reads(1, _G * 3 + (_B_G + _M_G + _W_G) * 2),
    "easy-sort-bb-refused": drive_result_reads(1, _G * 3 + refused() + _B_G + _M_G + _W_G),
    "die-summaries": drive_result_reads(2, GOOD_READS),
    # After the result-block scan (one to three reads), each die's mark page
    # and its die-info page with a valid record 0.
    **{f"die-summaries-marked-{n}": drive_result_reads(
        2, _G * n + (_M_G + _D_G) * 8) for n in (1, 2, 3)},
    "keep-identity": drive_result_reads(3, (chunk(MARK_PAGE) + _G) * 8, switches=(0, 0x3B),
                                        sector_shift=2),
    "recovery-info": drive_result_reads(4, (chunk(FIRMWARE_PAGE) + _G) * 8, model=1,
                                        sector_shift=2),
    # 512-byte pages cannot hold a firmware page: nothing is taken past the page.
    "recovery-info-small-page": drive_result_reads(4, (chunk(FIRMWARE_PAGE) + _G) * 8,
                                                   model=1, sector_shift=0),
    # The firmware page names code blocks 0 and 1; then every page reads good.
    "recovery-backup": drive_result_reads(5, chunk(FIRMWARE_PAGE) + GOOD_READS * 5, model=1, sector_shift=1),
    # One channel, one bank, two planes: three records of unit 5, 6 and 9.
    "table-step": bytes([6]) + bytes(15) + bytes([0, 0, 0, 1, 0, 1, 0, 0]) +
                  struct.pack("<III", 0x00050002, 0x00060001, 0x00090000),
    "ecc-queries": bytes([7]) + bytes(15) + bytes(range(64)),
}
write("drive_result_reads", DRIVE_RESULT_READS)


# mem_ini: whether the target lays the table out itself; if not, the retry
# choice (type, table index, the BIC3 suffix switch, eTLC, pure MLC, iTLC),
# the op command type, the part's name, then DAT\mem.ini with its rows
# scrambled by the default key. Tables that are read whole, one of exactly
# 2,048 bytes, and rows each refused for a reason of its own; laid out, the
# op command type, then each row's head (its byte count, 0x40 for two
# digits a byte; 0xFF the end marker) and bytes.
MEM_KEY = b"7250318469"


def mem_row(values):
    plain = b",".join(values)
    if len(plain) == 1:
        return plain
    return bytes((c + MEM_KEY[i % len(MEM_KEY)]) & 0xFF for i, c in enumerate(plain))


def mem_section(name, rows, end=True):
    text = b"[" + name + b"]\r\n"
    for k, row in enumerate(rows):
        text += b"RR_%03d=" % k + mem_row(row) + b"\r\n"
    if end:
        text += b"RR_%03d=" % len(rows) + mem_row([b"X"]) + b"\r\n"
    return text + b"\r\n"


def mem_ini(sections, name, op=7, retry_type=1, index=0, f_retry=False, etlc=False, pmlc=False, itlc=False):
    i = Input()
    i.boolean(False)
    i.number(retry_type, 0, 4)
    i.number(index, 0, 3)
    i.boolean(f_retry)
    i.boolean(etlc)
    i.boolean(pmlc)
    i.boolean(itlc)
    i.byte(op)
    i.text(name)
    return i.bytes(b"".join(sections))


def mem_laid(rows, op=7, end=True, two_digits=True):
    i = Input()
    i.boolean(True)
    i.byte(op)
    tail = b"".join(bytes([len(row) | (0x40 if two_digits else 0)]) + bytes(row) for row in rows)
    return i.bytes(tail + (b"\xff" if end else b""))


def hex_row(start, n):
    return [b"%02X" % ((start + k) & 0xFF) for k in range(n)]


_ROWS = [hex_row(r * 5, 8) for r in range(3)]
_FULL = [hex_row(r, 20) for r in range(102)] + [hex_row(7, 8)]  # 2,048 bytes
MEM_INI = {
    "one-table": mem_ini([mem_section(b"B27A_007_1", _ROWS)], b"B27ATLC"),
    "easy-and-full": mem_ini([mem_section(b"N18A_007_OG_1", _ROWS), mem_section(b"N18A_007_2", _ROWS[:2])],
                             b"N18AQLC", retry_type=3, index=1),
    "etlc": mem_ini([mem_section(b"B27A_005_eTLC_2", _ROWS)], b"B27A", op=5, retry_type=2, etlc=True),
    "suffix": mem_ini([mem_section(b"BIC3_007_XYZ_1", _ROWS)], b"BIC3XYZ", f_retry=True),
    "whole-2048": mem_ini([mem_section(b"B27A_007_1", _FULL)], b"B27A"),
    "past-2048": mem_ini([mem_section(b"B27A_007_1", _FULL + [hex_row(0, 1)])], b"B27A"),
    "no-end": mem_ini([mem_section(b"B27A_007_1", _ROWS, end=False)], b"B27A"),
    "not-hex": mem_ini([mem_section(b"B27A_007_1", _ROWS + [[b"0G", b"12"]])], b"B27A"),
    "long-row": mem_ini([mem_section(b"B27A_007_1", [hex_row(0, 21)])], b"B27A"),
    "no-section": mem_ini([mem_section(b"B27A_008_1", _ROWS)], b"B27A"),
    "laid-out": mem_laid([range(r * 5, r * 5 + 8) for r in range(3)]),
    "laid-out-20": mem_laid([range(r, r + 20) for r in range(4)], two_digits=False),
    "laid-out-21": mem_laid([range(8), range(21)]),
    "laid-out-2048": mem_laid([range(r, r + 20) for r in range(102)] + [range(7, 15)], op=3),
    "laid-out-no-end": mem_laid([range(8), range(4)], end=False),
}
write("mem_ini", MEM_INI)


# drive_items: the reader (first byte), the part (channels, CEs, planes and
# dies per CE; the page's sector shift, and from bit 7 a few pages past
# 128; blocks), slot 0 of the die map and which channels map slot 1, the
# IDENTIFY model (0 sorting firmware, 1 GDP, 2 system firmware), two bytes
# of switches, the loader blocks and their search bits, the UART die and
# one byte for the reader; then the reply stream as for drive_result_reads.
def drive_items(reader, stream, channels=2, sector_shift=4, model=0, switches=(0x03, 0x00), pick=0,
                loader=0x05 | 1 << 5, uart=0x01, dies=1):
    part = (channels - 1) | 1 << 3 | (dies - 1) << 5
    head = bytes([reader, part, sector_shift, 8, 0x00, 0x01, 0x02, 0x03, 0x03, model, switches[0], switches[1],
                  loader, 0xFF, uart, pick])
    return head + stream


_STATUS_PAGES = chunk(b"\xe5\x01\x00") + chunk(b"SORT\x04" + bytes(11))

# The signatures a table page starts with: four bytes of its kind, the
# part family's 11 characters and a zero.
def table_signature(kind):
    return kind + b"RQ47VA0V000\0"


DEFECT_SIGNATURE = table_signature(b"\xe9\x86\xaa\x55")
EARLY_SIGNATURE = table_signature(b"\x45\x79\xaa\x55")
REMAP_SIGNATURE = table_signature(b"\x9e\x68\x55\xaa")


# The table reading of a download: logical pages 3-53 (without the remap
# pages 11-14, remapping off), each read and its good status; the defect
# pages 3-6 and early pages 7-10 start with their signatures.
def signed_tables(defect=DEFECT_SIGNATURE, early=EARLY_SIGNATURE):
    stream = b""
    for page in [p for p in range(3, 54) if not 11 <= p <= 14]:
        content = defect if page < 7 else early if page < 11 else bytes(16)
        stream += chunk(content) + _G
    return stream


# A defect list of 32-bit records (unit, good planes in bits 16-19, bank in
# bits 24-29, channel in bits 30-31) ended by a zero word: unit 1 of CH0
# with plane 0 bad, units 2 and 3 of CH1 with plane 0 bad (unit 2 plane 1
# too).
_DEFECT_LIST = struct.pack("<IIII", 0x00020001, 0x40000002, 0x40020003, 0)
# The last code page of the firmware file the target writes (6000 bytes of
# 5Ah, "RDT_S" at 768) on 4 KB pages: its first 1904 bytes, AAh after them.
_CODE_PAGE = (b"\x5a" * 768 + b"RDT_S" + b"\x5a" * 1131 + b"\xaa" * 2192)
# The file as two such pages: the first 4096 bytes, then the last 1904.
_CODE_PAGES = (b"\x5a" * 768 + b"RDT_S" + b"\x5a" * 3323, b"\x5a" * 1904 + b"\xaa" * 2192)
DRIVE_ITEMS = {
    **{f"reader-{r:02d}": drive_items(r, GOOD_READS) for r in range(15)},
    **{f"reader-{r:02d}-system": drive_items(r, GOOD_READS, model=2) for r in (1, 2, 3, 10, 13)},
    **{f"reader-{r:02d}-gdp": drive_items(r, GOOD_READS, model=1) for r in (4, 5, 7, 9, 13)},
    "sort-poll-pass": drive_items(12, _STATUS_PAGES * 8, switches=(0x03, 0x04), pick=1),
    # Each other status the page can give (7 and 9: no sorting status).
    **{f"sort-poll-{status}": drive_items(12, _G + chunk(b"SORT" + bytes([status]) + bytes(11)) + _STATUS_PAGES * 7,
                                          switches=(0x03, 0x04), pick=1) for status in (0, 1, 2, 3, 5, 6, 7, 8, 9)},
    "uart-log": drive_items(11, GOOD_READS, sector_shift=0x82),
    # The UART log of the die on CH1 (bank 0): its page lies in the second slot.
    "uart-log-ch1": drive_items(11, GOOD_READS, sector_shift=0x82, uart=0x02),
    # The download of the system firmware (pick bit 7 clear) and of the
    # sorting firmware (set) on 16 KB pages.
    "download-system": drive_items(5, GOOD_READS, sector_shift=5, model=1),
    "download-sorting": drive_items(5, GOOD_READS, sector_shift=5, model=1, pick=0x80),
    # Every page a tagged mark page naming SN000001, then the dies' pages in
    # turn, as the read-out seeds; result block 8.
    "save-all-marked": drive_items(14, _M_G * 40, pick=8),
    "save-all-dies": drive_items(14, _M_G + _D_G + (_B_G * 2) + (_M_G * 3 + _D_G + _M_G * 8) * 2, pick=8,
                                 switches=(0x03, 0x09)),
    **{f"system-check-{p}": drive_items(10, GOOD_READS, model=2, pick=p) for p in range(5)},
    # The DRAM test's commands (its set-up sector, then the diagnostic's
    # sector and data), each refused.
    **{f"dram-refused-{n}": drive_items(4, refused(n) + GOOD_READS) for n in range(4)},
    # Save All with one of its commands refused.
    **{f"save-all-refused-{n}": drive_items(14, refused(n) + _M_G + _D_G + (_B_G * 2) +
                                            (_M_G * 3 + _D_G + _M_G * 8) * 2, pick=8, switches=(0x03, 0x09))
       for n in (10, 20, 30, 40, 60)},
    # Every table page read good from the die that holds the tables, with
    # remapping off (pick bit 0 clear) and on.
    "tables-found": drive_items(2, _G * 120),
    "tables-found-remap": drive_items(2, _G * 130, pick=1),
    # The system firmware's download whose table pages carry their
    # signatures, and one whose early pages do not.
    "download-signed": drive_items(5, signed_tables() + GOOD_READS * 4, sector_shift=5, model=1),
    "download-early-unsigned": drive_items(5, signed_tables(early=bytes(16)) + GOOD_READS * 4, sector_shift=5,
                                           model=1),
    # The sorting firmware's preformat with its bad-count check (pick bits 4
    # and 5), after one to three status reads of the scan: a defect list
    # with two bad units on plane 0 of CH1, against a limit of 2 and of 3.
    **{f"preformat-bad-count-{n}-{limit}": drive_items(7, _G * n + chunk(_DEFECT_LIST) + _G * 8,
                                                       pick=0x30 | (limit - 1) << 6)
       for n in (1, 2, 3) for limit in (2, 3)},
    # Two dies a CE: a defect list of one unit of the second die (bank 1)
    # of CH0, both planes bad, against a limit of 1 and of 2, and with
    # partial good on against a drive's limit of 2 and of 3.
    **{f"preformat-second-die-{name}": drive_items(7, _G * 2 + chunk(struct.pack("<II", 0x01000001, 0)) + _G * 8,
                                                   dies=2, pick=pick, uart=uart)
       for name, pick, uart in (("1", 0x30, 0x01), ("2", 0x70, 0x01), ("partial-2", 0x30, 0x82),
                                ("partial-3", 0x30, 0x83))},
    # The same with partial good on (bit 7 of the UART byte) and the drive's
    # limit in the rest of it, below, at and above the four bad planes the
    # list gives.
    **{f"preformat-partial-good-{n}-{limit}": drive_items(7, _G * n + chunk(_DEFECT_LIST) + _G * 8, pick=0x30,
                                                          uart=0x80 | limit)
       for n in (1, 2, 3) for limit in (3, 4, 5)},
    # A power board's reply: its mark, then the three ADC counts at 4, 8
    # and 12 (the first under 500 mV, and over it).
    **{f"power-reply-{a:03x}": drive_items(8, b"PWRM" + struct.pack("<HHHHH", a, 0, 0x123, 0, 0x045) + bytes(50))
       for a in (0x100, 0x300)},
    # The mode tests under each model, IDENTIFY answered or refused.
    **{f"mode-tests-{model}{'-refused' if n else ''}": drive_items(15, (refused(0) if n else b"") + GOOD_READS,
                                                                  model=model)
       for model in range(4) for n in (0, 1)},
    # The sorting firmware's code check of one page (4 KB pages), the drive
    # answering the file's bytes, or 5Ah throughout (the mark missing).
    **{f"code-check-{name}": drive_items(9, (chunk(page) + _G) * 12, sector_shift=3)
       for name, page in (("file", _CODE_PAGE), ("no-mark", b"\x5a"))},
    "code-check-two-pages": drive_items(9, (chunk(_CODE_PAGES[0]) + _G + chunk(_CODE_PAGES[1]) + _G) * 6,
                                        sector_shift=3, pick=8),
}
write("drive_items", DRIVE_ITEMS)


# nand_sweep: the sweep's 25-byte result, the timing mode and interface
# class, the four delay words, then TMC.ini as it was before the save.
def nand_sweep(tmc, mode=1, interface=2):
    result = bytes([2, 7, 8, 9, 6, 8, 8, 7, 9, 3, 12, 4, 11, 0, 15, 5, 10, 2, 13, 6, 9, 1, 14, 0, 15])
    return result + bytes([mode, interface]) + bytes([0x08, 0x11, 0x22, 0x08]) * 4 + tmc


NAND_SWEEP = {
    "section-there": nand_sweep(b"[TIMING_SETTING_AFTER_SETFEATURE_0102]\r\ndnphy_io_delay[0]=0x01020304\r\n"
                                b"DNPHY_IO_DELAY[1] = 0x1\r\nother=keep\r\n\r\n[DEFAULT]\r\nDefaultTiming=1\r\n"),
    "section-new": nand_sweep(b"; comment\n[TIMING_SETTING_AFTER_SETFEATURE_0000]\nx=1\n[A]\nb=\"q\"\nc=1"),
    "empty": nand_sweep(b""),
}
write("nand_sweep", NAND_SWEEP)
