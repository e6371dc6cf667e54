"""Writes a zip again so that the same files always give the same bytes.

    zip-normalise.py ZIP EPOCH

The entries come in name order, each with the time EPOCH (seconds since 1970, in UTC),
mode 0755 for a folder or a program and 0644 for any other file, and no owner, extra
field or comment; files are deflated at level 9.
"""

import os
import sys
import time
import zipfile


def main(path, epoch):
    date = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(path) as old:
        entries = sorted(
            (info.filename, info.is_dir(), bool(info.external_attr >> 16 & 0o111),
             b"" if info.is_dir() else old.read(info))
            for info in old.infolist())
    temporary = path + ".tmp"
    with zipfile.ZipFile(temporary, "w") as new:
        for name, is_dir, program, data in entries:
            info = zipfile.ZipInfo(name, date)
            info.create_system = 3  # Unix, so that unzip takes the modes below
            mode = 0o040755 if is_dir else 0o100755 if program else 0o100644
            info.external_attr = mode << 16 | (0x10 if is_dir else 0)
            info.compress_type = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
            new.writestr(info, data, compresslevel=9)
    os.replace(temporary, path)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
