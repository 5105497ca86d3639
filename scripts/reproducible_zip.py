#!/usr/bin/env python3
"""Writes a zip whose bytes depend only on the files' contents and names:
entries sorted by name, every entry dated from SOURCE_DATE_EPOCH (UTC), no
file system modes or extra fields, the same compression level.

    reproducible_zip.py OUT.zip EPOCH FOLDER NAME...
"""
import os
import sys
import time
import zipfile

DOS_EPOCH = 315532800  # 1980-01-01, the earliest date a zip entry can hold
FILE_ATTRIBUTE_ARCHIVE = 0x20


def main():
    out, epoch, folder, names = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    date_time = time.gmtime(max(epoch, DOS_EPOCH))[:6]
    part = out + ".part"
    with zipfile.ZipFile(part, "w") as archive:
        for name in sorted(names):
            info = zipfile.ZipInfo(name, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS attributes, as Windows' own zips
            info.external_attr = FILE_ATTRIBUTE_ARCHIVE
            with open(os.path.join(folder, name), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(part, out)


if __name__ == "__main__":
    main()
