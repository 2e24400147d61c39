#!/usr/bin/env python3
# make-installation.py OLD NEW [MEGABYTES]: an installation of about MEGABYTES (default 50) in
# the mix a game ships (program code, compressed assets, tables of numbers, texts) and its next
# version with 1% of the bytes changed in scattered places: regions of a few bytes to a few
# kilobytes, most rewritten in place, some inserted, some removed.
import array
import math
import os
import random
import sys

old_dir, new_dir = sys.argv[1], sys.argv[2]
scale = float(sys.argv[3]) / 50 if len(sys.argv) > 3 else 1.0
rng = random.Random(2024)

WORDS = ('the of and to in is you that it he was for on are as with his they at be this have from or one had by '
         'word but not what all were we when your can said there use an each which she do how their if will up '
         'other about out many then them these so some her would make like him into time has look two more write '
         'go see number no way could people my than first water been call who oil its now find long down day did '
         'get come made may part sword shield dragon quest gold silver mana potion rune keep tower forest').split()

def text(n):
    out, size = [], 0
    while size < n:
        line = ' '.join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))).capitalize() + '.\r\n'
        out.append(line)
        size += len(line)
    return ''.join(out).encode()[:n]

def noise(n):
    return rng.randbytes(n)

def table(n):
    # Records of small integers and floats, as game data tables and meshes hold.
    values = array.array('f', (round(rng.gauss(0, 50), 2) for _ in range(n // 8 + 1)))
    ints = array.array('i', (rng.randint(0, 4000) for _ in range(n // 8 + 1)))
    out = bytearray()
    for i in range(0, len(values), 4):
        out += values[i:i + 4].tobytes() + ints[i:i + 4].tobytes()
    return bytes(out[:n])

def code(n):
    # Compiled code: recurring instruction patterns with addresses and offsets woven in.
    patterns = [noise(rng.randint(2, 7)) for _ in range(300)]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(patterns)
        if rng.random() < 0.35:
            out += (0x401000 + rng.randrange(1 << 20)).to_bytes(4, 'little')
    return bytes(out[:n])

FILES = [  # path, megabytes, kind
    ('Game.EXE', 8, code), ('ELKClient.dll', 3, code), ('Data/World.dat', 16, noise),
    ('Data/Sound/Music.pak', 6, noise), ('Data/Models/Creatures.mdl', 7, table), ('Data/Models/Items.mdl', 4, table),
    ('Data/Text/Quests.Txt', 3, text), ('Data/Text/Dialog.Txt', 2, text), ('Language.Txt', 1, text),
]

def edit(data, kind):
    budget = len(data) // 100
    edits = []
    while budget > 0:
        length = max(1, min(4096, int(rng.expovariate(1 / 400)), budget))
        budget -= length
        at = rng.randrange(len(data))
        what = rng.random()
        edits.append((at, 'insert' if what < 0.1 else 'delete' if what < 0.2 else 'replace', length))
    edits.sort()
    out, pos = bytearray(), 0
    for at, what, length in edits:
        if at < pos:
            continue
        out += data[pos:at]
        if what == 'insert':
            out += kind(length)
            pos = at
        elif what == 'delete':
            pos = at + length
        else:
            out += kind(length)
            pos = at + length
    out += data[pos:]
    return bytes(out)

for path, megabytes, kind in FILES:
    data = kind(int(megabytes * scale * (1 << 20)))
    for folder, content in ((old_dir, data), (new_dir, edit(data, kind))):
        full = os.path.join(folder, path)
        os.makedirs(os.path.dirname(full) or folder, exist_ok=True)
        with open(full, 'wb') as f:
            f.write(content)
