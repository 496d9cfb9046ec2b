"""What the script tests share: writing the files of a scratch tree."""
import os
import stat


def write(path, text, executable=False):
    """Writes `text` to `path`, making its folders; `executable` sets the owner's x bit."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)
    if executable:
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
