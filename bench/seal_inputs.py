#!/usr/bin/env python3
"""Seals a results.bin into results.sealed for timing the export's opening,
following the format as docs/data-dictionary.md describes it ("Sealed files"),
with the Python `cryptography` package (Debian: python3-cryptography), an
implementation apart from the program's own.

  bench/seal_inputs.py RESULTS.bin NAME.public OUT.sealed
"""
import base64
import hashlib
import os
import struct
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

RECORD_SIZE = 25682
KIND_RECORD = 1


def public_key(path):
    text = open(path, "rb").read().decode("ascii")
    body = text.split("-----BEGIN PUBLIC KEY-----")[1].split("-----END PUBLIC KEY-----")[0]
    der = base64.b64decode("".join(body.split()))
    return serialization.load_der_public_key(der), hashlib.sha256(der).digest()


def header(condition, start, wrapped, part, fingerprint):
    frame = 80 + wrapped + 12 + part + 16
    return (b"IATSEAL1" + struct.pack("<HHI", KIND_RECORD, condition, 0) + start +
            struct.pack("<HII", wrapped, part, frame) + fingerprint + bytes(8))


def seal(record, key, fingerprint):
    condition = struct.unpack_from("<I", record, 0)[0]
    year, month, _, day, hour, minute, second = struct.unpack_from("<7H", record, 60)
    start = b"%04d%02d%02d%02d%02d%02d" % (year, month, day, hour, minute, second)
    head = header(condition, start, key.key_size // 8, len(record), fingerprint)
    aes_key, nonce = os.urandom(32), os.urandom(12)
    oaep = padding.OAEP(mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(), label=None)
    wrapped = key.encrypt(aes_key, oaep)
    sealed = AESGCM(aes_key).encrypt(nonce, record, head)  # the text, then the 16-byte tag
    return head + wrapped + nonce + sealed


def main():
    results, public, out = sys.argv[1:4]
    key, fingerprint = public_key(public)
    data = open(results, "rb").read()
    with open(out, "wb") as sealed:
        for at in range(0, len(data) - RECORD_SIZE + 1, RECORD_SIZE):
            sealed.write(seal(data[at:at + RECORD_SIZE], key, fingerprint))


if __name__ == "__main__":
    main()
