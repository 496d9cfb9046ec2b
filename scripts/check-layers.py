#!/usr/bin/env python3
"""Fails when a source file includes a header its layer may not see.

Reads the layer table (cmake/layers.txt): each row names a folder and the
folders whose headers it may include besides its own; a row starting with
"!" names a header and the only folders or files that may include it. Also
fails on a Qt header below forms/, on a source folder the table leaves out,
and on a table that is no layering (a folder that may include one which may
include more than it). A row inside another row's folder is a family of that
layer: it may include what the layer may and the families its row names;
families of one layer may name each other.

    python3 scripts/check-layers.py [--root DIR]
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_ENDINGS = ('.h', '.hpp', '.cpp', '.cc')
# Folders outside the layers: they may include everything.
FREE = {'tests', 'bench', 'fuzz', 'tools', 'build', 'scripts', 'cmake'}
QT_FOLDERS = {'forms', 'app'}


def read_table(path):
    layers, guarded = {}, {}
    with open(path, encoding='utf-8') as table:
        for number, line in enumerate(table, 1):
            cells = line.split('#', 1)[0].split()
            if not cells:
                continue
            if cells[0].startswith('!'):
                guarded[cells[0][1:]] = set(cells[1:])
            elif cells[0] in layers:
                sys.exit(f'{path}:{number}: {cells[0]} has a second row')
            else:
                layers[cells[0]] = set(cells[1:])
    return layers, guarded


def layer_row(folder, layers):
    """The layer a family row belongs to (the longest row folder that holds
    it), or None for a layer's own row."""
    best = None
    for other in layers:
        if folder.startswith(other + '/') and (best is None or len(other) > len(best)):
            best = other
    return best


def table_errors(layers):
    errors = []
    for folder, allowed in layers.items():
        parent = layer_row(folder, layers)
        for other in sorted(allowed):
            if other not in layers:
                errors.append(f'table: {folder} may include {other}, which has no row')
            elif other == folder:
                errors.append(f'table: {folder} names itself')
            elif parent is not None:
                if layer_row(other, layers) != parent:
                    errors.append(f'table: family {folder} may name only families of {parent}, not {other}')
            elif layer_row(other, layers) is not None:
                errors.append(f'table: {folder} names the family {other}; name its layer')
            else:
                missing = layers[other] - allowed - {folder}
                if folder in layers[other]:
                    errors.append(f'table: {folder} and {other} may include each other')
                elif missing:
                    errors.append(f'table: {folder} may include {other} but not what {other} may: '
                                  + ' '.join(sorted(missing)))
    return errors


def allowed_for(own, layers):
    """The folders a file of `own` may include from: its row, its own folder
    and, for a family, what its layer's row names."""
    allowed = layers[own] | {own}
    parent = layer_row(own, layers)
    if parent is not None:
        allowed |= layers[parent]
    return allowed


def within(folder, allowed):
    """True when `folder` or a folder holding it is in `allowed` (a layer
    named whole takes in its families)."""
    parts = folder.split('/')
    return any('/'.join(parts[:n]) in allowed for n in range(1, len(parts) + 1))


def layer_of(relative, layers):
    """The layer folder a path lies in (the longest that fits), or None."""
    best = None
    for folder in layers:
        if relative == folder or relative.startswith(folder + '/'):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def source_files(root):
    for folder, subfolders, files in os.walk(root):
        relative_folder = os.path.relpath(folder, root)
        parts = relative_folder.split(os.sep)
        if relative_folder != '.' and (parts[0] in FREE or parts[0].startswith('.')):
            subfolders[:] = []
            continue
        subfolders[:] = [s for s in subfolders if not s.startswith('.')]
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                relative = os.path.normpath(os.path.join(relative_folder, name)).replace(os.sep, '/')
                yield relative


def file_errors(root, relative, layers, guarded):
    own = layer_of(relative, layers)
    if own is None:
        return [f'{relative}: its folder has no row in the layer table']
    allowed = allowed_for(own, layers)
    errors = []
    with open(os.path.join(root, relative), encoding='utf-8', errors='replace') as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, header = match.groups()
            where = f'{relative}:{number}'
            if bracket == '<':
                if header.startswith('Q') and own.split('/')[0] not in QT_FOLDERS:
                    errors.append(f'{where}: Qt header <{header}> below forms/')
                continue
            if '/' not in header:
                continue  # beside the file itself: its own layer
            target = layer_of(header, layers)
            if target is None:
                errors.append(f'{where}: "{header}" is in no layer')
            elif not within(target, allowed):
                errors.append(f'{where}: {own} may not include "{header}" ({target} is not below it)')
            elif header in guarded and not (within(own, guarded[header]) or relative in guarded[header]):
                errors.append(f'{where}: {own} may not include "{header}"')
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    layers, guarded = read_table(os.path.join(root, 'cmake', 'layers.txt'))
    errors = table_errors(layers)
    count = 0
    for relative in source_files(root):
        count += 1
        errors += file_errors(root, relative, layers, guarded)
    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        print(f'check-layers: {len(errors)} finding(s)', file=sys.stderr)
        return 1
    print(f'check-layers: {count} files, every include within its layer')
    return 0


if __name__ == '__main__':
    sys.exit(main())
