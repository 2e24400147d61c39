#!/usr/bin/env bash
# large-file-compare.sh [WORK_DIR] [MEGABYTES]
# One large file (default 300 MB) with 300 scattered 1,000-byte changes: our container beside
# xdelta3 and zstd --patch-from on the same pair, in one run. Per tool: bytes, time to make, time
# to apply and the peak memory of each step. Every result is checked byte for byte. Our apply
# includes the signature check, the digests, the journal and the flush of the new file to disk;
# "xdelta3, then sync" adds the flush to xdelta3's apply for comparison. With ELK_WIN_BUILD set to
# a Win32 build folder, our patch is also applied under Wine by the engine of PATCHW32.dll (the
# time includes starting Wine's process; its memory is not measured).
# Then a larger pair (ELK_BENCH_LARGE_GB, default 2; 0 leaves it out) of mostly-zero content with
# random islands and changes near its start, middle and end, made and applied by ours only, to show
# that the maker's and the apply's memory stay bounded whatever the size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$root/build/bench-large}")
megabytes=${2:-300}
large_gb=${ELK_BENCH_LARGE_GB:-2}
mkdir -p "$work" && cd "$work"

# The host preset builds with sanitizers; timings need the optimised build.
(cd "$root" && cmake --preset host-release >/dev/null && cmake --build --preset host-release --target elk_patchmaker >/dev/null)
maker=$root/build/host-release/tools/patchmaker/elk_patchmaker
# The releases copied here hold no PATCHW32.dll: the patches take the newest formats, the maker's own.

if [ ! -f "old/Big.pak" ] || [ "$(stat -c %s old/Big.pak)" != $((megabytes << 20)) ]; then
  rm -rf old new && mkdir -p old new
  python3 - "$megabytes" <<'PY'
import random, sys
size = int(sys.argv[1]) << 20
rng = random.Random(300)
data = bytearray(b''.join(rng.randbytes(1 << 20) for _ in range(size >> 20)))
open('old/Big.pak', 'wb').write(data)
for _ in range(300):
    at = rng.randrange(size - 1000)
    data[at:at + 1000] = rng.randbytes(1000)
open('new/Big.pak', 'wb').write(data)
PY
  "$maker" keygen --private operator.pem --public Operator.Key --force >/dev/null
  cp Operator.Key old/ && cp Operator.Key new/
  printf '1\r\n' > old/Version.Txt && printf '2\r\n' > new/Version.Txt
  printf 'END\r\n' > old/Security.Chk && printf 'END\r\n' > new/Security.Chk
fi

# Runs "$@" and sets `took` (seconds) and `peak` (MB).
timed() {
  /usr/bin/time -f '%e %M' -o time.out "$@" >/dev/null
  read -r took kb < time.out
  peak=$((kb / 1024))
}
fresh() { rm -rf inst && cp -r old inst && sync; }
check() { cmp -s "$1" new/Big.pak || { echo "$2: result differs from the new file" >&2; exit 1; }; }
rows=()
row() { rows+=("$(printf '%-22s %10s %8s %8s %8s %8s' "$@")"); }

rm -rf ours && timed "$maker" make --old old --new new --from 1 --to 2 --key operator.pem --out ours --formats-of "$maker" --reverse no
make_s=$took make_mb=$peak
fresh && timed "$maker" apply --patch ours/1to2.elp --dir inst
check inst/Big.pak elk
row elk "$(stat -c %s ours/1to2.elp)" "$make_s" "$make_mb" "$took" "$peak"
if [ -n "${ELK_WIN_BUILD:-}" ]; then
  helper=$ELK_WIN_BUILD/tests/patchlib/patchlib_kill_helper.exe  # the engine of PATCHW32.dll; step 0 never kills
  fresh && cp ours/1to2.elp inst/
  # A first call for a missing patch starts Wine; the second applies.
  span=$("$root/scripts/with-wine.sh" "$ELK_WIN_BUILD" bash -c \
    'cd inst && wine "$1" absent.elp 0 >/dev/null; s=$(date +%s.%N); wine "$1" 1to2.elp 0 >/dev/null; echo "$s $(date +%s.%N)"' \
    _ "$helper" | tail -1)
  check inst/Big.pak "elk under Wine"
  row "elk, under Wine" "-" "-" "-" "$(awk -v s="$span" 'BEGIN { split(s, t, " "); printf "%.2f", t[2] - t[1] }')" "-"
fi

timed xdelta3 -e -9 -f -s old/Big.pak new/Big.pak xdelta.patch
make_s=$took make_mb=$peak
fresh && timed xdelta3 -d -f -s inst/Big.pak xdelta.patch inst/Big.new
check inst/Big.new xdelta3
row xdelta3 "$(stat -c %s xdelta.patch)" "$make_s" "$make_mb" "$took" "$peak"
fresh && timed bash -c 'xdelta3 -d -f -s inst/Big.pak xdelta.patch inst/Big.new && sync inst/Big.new'
row "xdelta3, then sync" "-" "-" "-" "$took" "$peak"

timed zstd -q -f -19 --long=31 --patch-from=old/Big.pak new/Big.pak -o zstd.patch 2>/dev/null
make_s=$took make_mb=$peak
fresh && timed zstd -q -f -d --long=31 --patch-from=inst/Big.pak zstd.patch -o inst/Big.new
check inst/Big.new zstd
row "zstd -19 --patch-from" "$(stat -c %s zstd.patch)" "$make_s" "$make_mb" "$took" "$peak"

echo "one file of $megabytes MB, 300 changes of 1,000 bytes"
printf '%-22s %10s %8s %8s %8s %8s\n' tool bytes "make s" "make MB" "apply s" "apply MB"
printf '%s\n' "${rows[@]}"

[ "$large_gb" -gt 0 ] || exit 0
large=large-${large_gb}g
if [ ! -f "$large/new/Big.pak" ]; then
  rm -rf "$large" && mkdir -p "$large/old" "$large/new"
  python3 - "$large_gb" "$large/old/Big.pak" "$large/new/Big.pak" <<'PY'
import random, shutil, sys
size = int(sys.argv[1]) << 30
rng = random.Random(2000)
def island(f, at, n):
    f.seek(at)
    f.write(rng.randbytes(n))
# Random islands of 64 KiB every 16 MiB over holes: quick to write, and nothing for a matcher to
# skip over cheaply but the zeros between them.
with open(sys.argv[2], 'wb') as f:
    f.truncate(size)
    for at in range(0, size - (64 << 10), 16 << 20):
        island(f, at, 64 << 10)
shutil.copyfile(sys.argv[2], sys.argv[3] + '.part')
with open(sys.argv[3] + '.part', 'r+b') as f:
    for at in (4096, size // 2 + 12345, size - 200000):
        for k in range(10):
            island(f, at + k * 7919, 1000)
PY
  mv "$large/new/Big.pak.part" "$large/new/Big.pak"
  for side in old new; do cp old/Operator.Key old/Security.Chk "$large/$side/"; done
  printf '1\r\n' > "$large/old/Version.Txt" && printf '2\r\n' > "$large/new/Version.Txt"
fi
rm -rf ours-large && timed "$maker" make --old "$large/old" --new "$large/new" --from 1 --to 2 --key operator.pem --out ours-large --formats-of "$maker" --reverse no
make_s=$took make_mb=$peak
rm -rf inst && cp -r --sparse=always "$large/old" inst && sync
timed "$maker" apply --patch ours-large/1to2.elp --dir inst
cmp -s inst/Big.pak "$large/new/Big.pak" || { echo "elk, $large_gb GB: result differs from the new file" >&2; exit 1; }
echo
echo "one file of $large_gb GB, mostly zeros, 30 changes near its start, middle and end"
printf '%-22s %10s %8s %8s %8s %8s\n' tool bytes "make s" "make MB" "apply s" "apply MB"
printf '%-22s %10s %8s %8s %8s %8s\n' elk "$(stat -c %s ours-large/1to2.elp)" "$make_s" "$make_mb" "$took" "$peak"
