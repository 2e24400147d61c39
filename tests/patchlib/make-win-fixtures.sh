#!/usr/bin/env bash
# make-win-fixtures.sh OUT MAKER CRAFT PROGRAM OTHER_PROGRAM LIBRARY
# The Win32 tests' data, made with the host build's patch maker: an installation in four
# versions with the patches between them, a patch that replaces PATCHW32.dll itself, containers
# the maker would refuse, and patch programs signed (or not) by test publishers.
set -euo pipefail
out=$1 maker=$2 craft=$3 program=$4 other=$5 library=$6
here=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS=detect_leaks=0
rm -rf "$out" && mkdir -p "$out"/{patches,programs,certs,self/patches}
cd "$out"

"$maker" keygen --private operator.pem --public Operator.Key >/dev/null
python3 - <<'PY'
import os, random
def write(version, files):
    for path, data in files.items():
        full = os.path.join('v%d' % version, path)
        os.makedirs(os.path.dirname(full) or '.', exist_ok=True)
        open(full, 'wb').write(data)
rng = random.Random(11)
def noise(n): return bytes(rng.getrandbits(8) for _ in range(n))
def scatter(data, every):
    b = bytearray(data)
    i = rng.randrange(every)
    while i < len(b):
        b[i] = rng.getrandbits(8); i += 1 + rng.randrange(2 * every)
    return bytes(b)
key = open('Operator.Key', 'rb').read()
game, world = noise(80000), noise(120000)
v = {1: {'Game.EXE': game, 'Data/World.dat': world, 'Language.Txt': b'1 Hello\r\n2 Goodbye\r\n',
         'Old.Txt': b'only in version 1', 'Operator.Key': key}}
v[2] = dict(v[1]); del v[2]['Old.Txt']
v[2].update({'Game.EXE': scatter(game, 400), 'Data/World.dat': world[:50000] + noise(2000) + world[50000:],
             'Language.Txt': b'1 Hello\r\n2 Farewell\r\n3 New\r\n', 'Data/Maps/North.map': noise(6000)})
v[3] = dict(v[2]); del v[3]['Data/Maps/North.map']
v[3].update({'Game.EXE': scatter(v[2]['Game.EXE'], 300), 'Release.Txt': b'What is new in 3'})
v[4] = dict(v[3])
v[4].update({'Data/World.dat': v[3]['Data/World.dat'][:-7000], 'Data/Sound/Horn.wav': noise(9000)})
# What the patch maker asks of every release: its version and an installation list. The releases
# hold no PATCHW32.dll (the tests put the built one beside them): their patches follow its formats.
for n, files in v.items(): write(n, dict(files, **{'Version.Txt': b'%d\r\n' % n, 'Security.Chk': b'END\r\n'}))
PY
for from in 1 2 3; do
  "$maker" make --old v$from --new v$((from + 1)) --from $from --to $((from + 1)) --key operator.pem --out patches \
    --formats-of "$library" >/dev/null
done
# The library replacing itself: the next version only differs by bytes after its image.
mkdir -p self/v1 self/v2
cp Operator.Key "$library" self/v1/ && cp Operator.Key "$library" self/v2/
printf 'next library version' >> "self/v2/$(basename "$library")"
for n in 1 2; do printf '%d\r\n' $n > self/v$n/Version.Txt; printf 'END\r\n' > self/v$n/Security.Chk; done
"$maker" make --old self/v1 --new self/v2 --from 1 --to 2 --key operator.pem --out self/patches >/dev/null
"$craft" operator.pem ../outside.txt patches/escape.elp
"$craft" operator.pem C:/outside.txt patches/absolute.elp

# Publishers: one listed and rooted, one rooted but not listed, one listed without a trusted root.
trusted=$("$maker" test-cert --out certs/trusted --name "Eldmark Test Publisher")
"$maker" test-cert --out certs/other --name "Other Publisher" >/dev/null
unrooted=$("$maker" test-cert --out certs/unrooted --name "Unrooted Publisher")
printf '# publishers whose patch programs the launcher starts\n%s\n%s\n' "$trusted" "$unrooted" > programs/Publishers.Txt
sign() { "$maker" sign-program --in "$1" --out "$2" --cert certs/$3/Publisher.pem --key certs/$3/Publisher.key >/dev/null; }
sign "$program" programs/Signed.exe trusted
sign "$program" programs/OtherPublisher.exe other
sign "$program" programs/Unrooted.exe unrooted
cp "$program" programs/Unsigned.exe
cp "$other" programs/Intruder.exe
python3 -c "import sys; b=bytearray(open(sys.argv[1],'rb').read()); b[len(b)//3]^=0xFF; open(sys.argv[2],'wb').write(b)" \
  programs/Signed.exe programs/Tampered.exe
python3 "$here/forge-authenticode.py" programs/Signed.exe programs/Forged.exe
touch stamp
