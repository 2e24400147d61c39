#!/usr/bin/env bash
# large-file-compare.sh [WORK_DIR]
# The patch maker on large files: a 300 MB file of random bytes with 300 scattered 1,000-byte
# changes, made by our maker (forward patch only), xdelta3 -9 and zstd -19 --long --patch-from,
# with each tool's bytes, make time and make peak memory (/usr/bin/time: seconds, max RSS); then
# a larger pair (ELK_BENCH_LARGE_GB, default 2) of mostly-zero content with random islands and
# changes near its start, middle and end, made by our maker only, to show that its memory stays
# bounded whatever the size. Every patch of ours is applied and checked byte for byte.
# The pairs come from a seeded generator, so that every run compares the same files; they are
# kept in WORK_DIR (default build/bench-large) for the next run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$root/build/bench-large}")
large_gb=${ELK_BENCH_LARGE_GB:-2}
mkdir -p "$work" && cd "$work"

# The host preset builds with sanitizers; timings need the optimised build. ELK_PATCH_MAKER names
# another maker to measure instead (an earlier build, for a before and after).
maker=${ELK_PATCH_MAKER:-}
if [ -z "$maker" ]; then
  (cd "$root" && cmake --preset host-release >/dev/null && cmake --build --preset host-release --target elk_patchmaker >/dev/null)
  maker=$root/build/host-release/tools/patchmaker/elk_patchmaker
fi
[ -x "$maker" ] || { echo "no elk_patchmaker to measure (build/host-release, or ELK_PATCH_MAKER)" >&2; exit 1; }
[ -f operator.pem ] || "$maker" keygen --private operator.pem --public Operator.Key >/dev/null

# An installation folder as the maker asks for one, holding `Big.pak` from $2.
installation() {
  local dir=$1 file=$2 version=$3
  mkdir -p "$dir" && cp Operator.Key "$dir/"
  printf '%s\r\n' "$version" > "$dir/Version.Txt"
  printf 'END\r\n' > "$dir/Security.Chk"
  ln -f "$file" "$dir/Big.pak" 2>/dev/null || cp --sparse=always "$file" "$dir/Big.pak"
}

if [ ! -f scattered.new ]; then
  python3 - <<'PY'
import random
rng = random.Random(300)
data = bytearray(b''.join(rng.randbytes(1 << 24) for _ in range(300 >> 4)))
open('scattered.old', 'wb').write(data)
for _ in range(300):
    at = rng.randrange(len(data) - 1000)
    data[at:at + 1000] = rng.randbytes(1000)
open('scattered.new.part', 'wb').write(data)
PY
  mv scattered.new.part scattered.new
fi
large_old=large-${large_gb}g.old large_new=large-${large_gb}g.new
if [ ! -f "$large_new" ]; then
  python3 - "$large_gb" "$large_old" "$large_new" <<'PY'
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
  mv "$large_new.part" "$large_new"
fi

# Runs "$@", leaving its seconds and peak kilobytes in `took` and `peak`.
timed() {
  /usr/bin/time -f '%e %M' -o time.out "$@" >/dev/null
  read -r took peak < time.out
}
results=()
report() { results+=("$(printf '%-40s %12s %8s %10s' "$1" "$2" "$3" "$(($4 / 1024))")"); }

# Ours: makes the forward patch from $1 to $2 and applies it to a copy of $1, checked against $2.
ours() {
  local label=$1 old=$2 new=$3
  rm -rf ours-old ours-new ours-out && installation ours-old "$old" 1 && installation ours-new "$new" 2
  timed "$maker" make --old ours-old --new ours-new --from 1 --to 2 --key operator.pem --out ours-out --reverse no
  report "$label" "$(stat -c %s ours-out/1to2.elp)" "$took" "$peak"
  rm -f ours-old/Big.pak && cp --sparse=always "$old" ours-old/Big.pak
  "$maker" apply --patch ours-out/1to2.elp --dir ours-old >/dev/null
  cmp -s ours-old/Big.pak "$new" || { echo "$label: the applied patch does not give the new file" >&2; exit 1; }
  rm -rf ours-old ours-new ours-out
}

ours "elk_patchmaker, 300 MB scattered" scattered.old scattered.new
timed xdelta3 -e -9 -f -s scattered.old scattered.new scattered.xd3
report "xdelta3 -9, 300 MB scattered" "$(stat -c %s scattered.xd3)" "$took" "$peak"
timed zstd -q -f -19 --long=31 --patch-from=scattered.old scattered.new -o scattered.zst 2>/dev/null
report "zstd -19 --long --patch-from, 300 MB" "$(stat -c %s scattered.zst)" "$took" "$peak"
ours "elk_patchmaker, ${large_gb} GB mostly zeros" "$large_old" "$large_new"

printf '%-40s %12s %8s %10s\n' "" "bytes" "make s" "peak MB"
printf '%s\n' "${results[@]}"
