#!/usr/bin/env python3
# make-game-folders.py OLD NEW [FILES]: a game's data folder of about FILES (default 3000) small
# files, and its next release. The files are what a game ships beside its program: texture-like
# images (an RGBA header and rows of gradients and grain), sound-like noise, text configurations of
# key = value lines, tables of fixed-size records, and dialogue texts; a few hundred bytes to a few
# tens of kilobytes each, about six megabytes in all. The next release changes a realistic
# share: files edited in place (a region of a texture repainted, values of a configuration or of
# records changed), records inserted and appended, files added and removed, and a few files moved
# to another folder (some with an edit on the way). The same seed gives the same folders.
import os
import random
import struct
import sys

old_dir, new_dir = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
rng = random.Random(1402)

WORDS = ('the of and to in is you that it was for on are as with they at be this have from or one had by '
         'but not what all were we when your can said there each which she do how their if will up other '
         'about out many then them these so some her would make like into time has look two more go see '
         'sword shield dragon quest gold silver mana potion rune keep tower forest guard merchant cave').split()
KEYS = ('Speed Range Damage Armor Health Mana Cost Weight Level Cooldown Radius Duration Volume Color '
        'Scale Offset Light Fog Spawn Respawn Loot Price Stack Rarity').split()


def words(n):
    return ' '.join(rng.choice(WORDS) for _ in range(n))


def texture(size):
    width = rng.choice((16, 32, 64, 128, 256))
    height = max(1, size // (width * 4))
    base = [rng.randrange(256) for _ in range(4)]
    step = [rng.randint(-3, 3) for _ in range(4)]
    rows = bytearray(struct.pack('<4sHHI', b'TEX1', width, height, 0))
    for y in range(height):
        row = bytes((base[i % 4] + step[i % 4] * (i // 4 + y) + (rng.getrandbits(2) if i % 4 < 3 else 0)) & 0xFF
                    for i in range(width * 4))
        rows += row
    return bytes(rows)


def repaint(data):
    """A rectangle of the texture painted over: short runs at the same place of consecutive rows."""
    width, height = struct.unpack_from('<HH', data, 4)
    out = bytearray(data)
    w, h = rng.randint(2, max(2, width // 2)), rng.randint(1, max(1, height // 3))
    x, y = rng.randrange(width - w + 1), rng.randrange(height - h + 1)
    colour = bytes(rng.randrange(256) for _ in range(4))
    for row in range(y, y + h):
        at = 12 + (row * width + x) * 4
        out[at:at + w * 4] = colour * w
    return bytes(out)


def sound(size):
    return b'SND1' + struct.pack('<I', size) + rng.randbytes(max(0, size - 8))


def config_lines(size):
    lines, total = [], 0
    while total < size:
        line = f'{rng.choice(KEYS)}{rng.randrange(40)} = {rng.randrange(10000) / 10}\r\n'
        if rng.random() < 0.15:
            line = f'[{words(2).title().replace(" ", "")}]\r\n'
        lines.append(line)
        total += len(line)
    return lines


def config(size):
    return ''.join(config_lines(size)).encode()


def retune(data):
    """Some values changed, a line or two added."""
    lines = data.decode().split('\r\n')
    for _ in range(rng.randint(1, 4)):
        i = rng.randrange(len(lines))
        if ' = ' in lines[i]:
            lines[i] = lines[i].split(' = ')[0] + f' = {rng.randrange(10000) / 10}'
    for _ in range(rng.randint(0, 2)):
        lines.insert(rng.randrange(len(lines)), f'{rng.choice(KEYS)}{rng.randrange(40)} = {rng.randrange(100)}')
    return '\r\n'.join(lines).encode()


RECORD = struct.Struct('<I24s6hf')


def record(key):
    name = words(rng.randint(1, 3)).title().encode()[:24]
    return RECORD.pack(key, name, *(rng.randrange(-500, 3000) for _ in range(6)), rng.random() * 100)


def table(size):
    first = rng.randrange(1, 90000)
    return b''.join(record(first + i * 10) for i in range(max(1, size // RECORD.size)))


def rebalance(data):
    """Fields of some records changed, records inserted among them and appended at the end."""
    records = [bytearray(data[i:i + RECORD.size]) for i in range(0, len(data), RECORD.size)]
    for _ in range(rng.randint(1, 1 + len(records) // 20)):
        r = rng.choice(records)
        field = rng.randrange(6)
        struct.pack_into('<h', r, 28 + 2 * field, rng.randrange(-500, 3000))
    if rng.random() < 0.6:
        for _ in range(rng.randint(1, 5)):
            at = rng.randrange(len(records) + 1)
            records.insert(at, bytearray(record(rng.randrange(1, 100000))))
    if rng.random() < 0.5:
        records += [bytearray(record(rng.randrange(1, 100000))) for _ in range(rng.randint(1, 10))]
    return b''.join(bytes(r) for r in records)


def dialogue(size):
    out, total = [], 0
    while total < size:
        line = f'{rng.randrange(1, 9999)}\t{words(rng.randint(4, 16)).capitalize()}.\r\n'
        out.append(line)
        total += len(line)
    return ''.join(out).encode()


def reword(data):
    """A few lines rewritten, one inserted."""
    lines = data.decode().split('\r\n')
    for _ in range(rng.randint(1, 3)):
        i = rng.randrange(len(lines))
        lines[i] = f'{rng.randrange(1, 9999)}\t{words(rng.randint(4, 16)).capitalize()}.'
    lines.insert(rng.randrange(len(lines)), f'{rng.randrange(1, 9999)}\t{words(8).capitalize()}.')
    return '\r\n'.join(lines).encode()


def resample(data):
    """A stretch of the sound re-recorded in place."""
    out = bytearray(data)
    length = rng.randint(64, max(64, len(data) // 8))
    at = rng.randrange(8, max(9, len(out) - length))
    out[at:at + length] = rng.randbytes(len(out[at:at + length]))
    return bytes(out)


# folder, extension, share of the files, make, edit, typical size in bytes
KINDS = [
    ('Textures', 'tex', 0.30, texture, repaint, 2048),
    ('Sounds', 'snd', 0.08, sound, resample, 3000),
    ('Config', 'ini', 0.22, config, retune, 500),
    ('Tables', 'tbl', 0.20, table, rebalance, 1500),
    ('Text', 'txt', 0.20, dialogue, reword, 1000),
]


def size_near(typical):
    # Mostly small, a long tail of larger ones.
    return max(64, min(typical * 30, int(rng.lognormvariate(0, 0.8) * typical)))


def name(folder, ext, n):
    return f'{folder}/{rng.choice(("Area", "Item", "Unit", "Ui", "Fx"))}{n:05d}.{ext}'


files = {}  # path: (kind index, content)
for k, (folder, ext, share, make, _, typical) in enumerate(KINDS):
    for _ in range(int(count * share)):
        files[name(folder, ext, len(files))] = (k, make(size_near(typical)))

release = dict(files)
paths = sorted(files)
rng.shuffle(paths)
edited, removed, moved = int(len(paths) * 0.12), int(len(paths) * 0.02), int(len(paths) * 0.01)
for path in paths[:edited]:
    k, content = files[path]
    release[path] = (k, KINDS[k][4](content))
for path in paths[edited:edited + removed]:
    del release[path]
for path in paths[edited + removed:edited + removed + moved]:
    k, content = release.pop(path)
    folder, rest = path.split('/', 1)
    release[f'{folder}/Moved/{rest}'] = (k, KINDS[k][4](content) if rng.random() < 0.3 else content)
for _ in range(int(len(paths) * 0.03)):
    k = rng.randrange(len(KINDS))
    folder, ext, _, make, _, typical = KINDS[k]
    release[name(folder, ext, len(files) + len(release))] = (k, make(size_near(typical)))

for top, tree in ((old_dir, files), (new_dir, release)):
    for path, (_, content) in tree.items():
        full = os.path.join(top, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'wb') as f:
            f.write(content)
