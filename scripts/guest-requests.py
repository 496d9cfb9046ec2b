#!/usr/bin/env python3
"""The hot-plug requests the kernel test's guest has written so far: each
whole "@@HOST ..." line of the guest's serial output, in order. The serial
port hands the host a line a byte at a time, so a line still being written
(no line feed yet) is left for the next look: read early, "@@HOST unplug 2"
would be taken as "@@HOST un"."""
import sys


def whole_requests(data):
    whole = data[:data.rfind(b'\n') + 1]
    return [line for line in whole.split(b'\n') if line.startswith(b'@@HOST ')]


def main():
    with open(sys.argv[1], 'rb') as guest_output:
        data = guest_output.read()
    for line in whole_requests(data):
        sys.stdout.buffer.write(line + b'\n')


if __name__ == '__main__':
    main()
