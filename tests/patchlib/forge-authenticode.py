#!/usr/bin/env python3
# forge-authenticode.py SIGNED OUT: changes a code byte of a signed PE and writes the new image
# digest into the signed content, as a forger would; the signer's messageDigest then no longer
# matches, which only a check of that attribute notices.
import hashlib
import struct
import sys

def layout(image):
    pe = struct.unpack_from('<I', image, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from('<H', image, optional)[0]
    checksum = optional + 64
    directory = optional + (96 if magic == 0x10B else 112) + 4 * 8
    table, size = struct.unpack_from('<II', image, directory)
    sections = optional + struct.unpack_from('<H', image, pe + 20)[0]
    first_raw = struct.unpack_from('<I', image, sections + 20)[0]
    return checksum, directory, table, size, first_raw

def image_digest(image):
    checksum, directory, table, size, _ = layout(image)
    h = hashlib.sha256()
    for start, end in ((0, checksum), (checksum + 4, directory), (directory + 8, table), (table + size, len(image))):
        h.update(image[start:end])
    return h.digest()

image = bytearray(open(sys.argv[1], 'rb').read())
old = image_digest(image)
if image.count(old) != 1:
    sys.exit('the image digest is not found exactly once in the signature')
image[layout(image)[4] + 16] ^= 0xFF
at = image.find(old)
image[at:at + 32] = image_digest(image)
open(sys.argv[2], 'wb').write(image)
