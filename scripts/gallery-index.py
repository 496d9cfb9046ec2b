#!/usr/bin/env python3
"""Writes the gallery's index (Markdown) for the pictures in a folder: the
main window's pages first, in page order and by size, then the other windows.

    python3 scripts/gallery-index.py docs/gallery > docs/gallery/README.md
"""
import os
import re
import sys


def main():
    folder = sys.argv[1]
    names = sorted(n for n in os.listdir(folder) if n.endswith('.png'))
    page = re.compile(r'^page-(\d+)-(.*)-(\d+x\d+)(-end)?\.png$')
    pages = sorted((int(m.group(1)), m.group(3) != '1000x700', bool(m.group(4)), n, m)
                   for n in names for m in [page.match(n)] if m)
    print('# The windows on the simulated bench\n')
    print('Taken by `bash scripts/screenshot.sh --readme` after one run of the main job '
          '(sim/worlds/job.world): every page of the main window at the default size '
          '1000 x 700 (and scrolled to its end where the page scrolls) and at 1920 x 1080, '
          'the window once during the run, its gauges half way ("mid run"), '
          'then every other window at its own size.\n')
    print('## The main window\n')
    print('Three of these pages have no tab in the window as the job\'s settings open it and are shown '
          'here for their pictures only: "Main" (its tab comes with [Setting] EnVNUI=1), "RD Setting" '
          '(with [RDSetting] En_FWUI=1) and "Identify Setting" (never shown).\n')
    for _, _, end, name, m in pages:
        title = m.group(2).replace('-', ' ')
        print(f'### {title}, {m.group(3).replace("x", " x ")}{", scrolled to its end" if end else ""}\n')
        print(f'![{title}]({name})\n')
    print('## The other windows\n')
    print('The RDT detail window is shown as built (no drive read) and, from the sorting bench '
          '(`bash scripts/run.sh sort`, sim/worlds/sort.world), on each of its pages (the ECC page as each of its channel pages and CompareTable) with port 2\'s '
          'read-out after Scan Sort Result and Save All, at the default size 1000 x 700. The main '
          'window\'s Port SortResult page is shown once more after the bench\'s scan.\n')
    for name in names:
        if name.startswith('window-'):
            title = name[len('window-'):-len('.png')].replace('-', ' ')
            print(f'### {title}\n')
            print(f'![{title}]({name})\n')
    boxes = [n for n in names if n.startswith('box-')]
    if boxes:
        print('## Boxes with a long path\n')
        print('On a screen of 1024 x 768, boxes that name a settings file 182 characters down a share '
              '(".../Line 3 station 12/mass production program folder for the second shift/ZARODU.ini"): '
              'a path longer than a line breaks after a "/", so every name in it is seen whole.\n')
    for name in boxes:
        m = re.match(r'^box-(.*)-(\d+x\d+)\.png$', name)
        title = m.group(1).replace('-', ' ') if m else name[len('box-'):-len('.png')]
        size = f', {m.group(2).replace("x", " x ")}' if m else ''
        print(f'### {title}{size}\n')
        print(f'![{title}]({name})\n')


if __name__ == '__main__':
    main()
