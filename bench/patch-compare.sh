#!/usr/bin/env bash
# patch-compare.sh [WORK_DIR]
# Patch size, time to make and time to apply for a 50 MB installation with 1% of its bytes
# changed in scattered places (make-installation.py): our patch library's container beside
# xdelta3, bsdiff and zstd --patch-from on the same files, and beside shipping the changed files
# whole. Every result is checked byte for byte against the new version. Apply times are the best
# of five runs; ours include the signature check, both digest checks, the journal and a flush
# of every new file to disk, which the other tools do not do.
# With ELK_WIN_BUILD set to a Win32 build folder, the same patch is also applied under Wine by
# the engine as PATCHW32.dll runs it (CNG, Win32 files); that time includes starting Wine's process.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$root/build/bench}")
mkdir -p "$work" && cd "$work"

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
size_of() { du -cb "$@" | tail -1 | cut -f1; }

# The host preset builds with sanitizers; timings need the optimised build.
(cd "$root" && cmake --preset host-release >/dev/null && cmake --build --preset host-release --target elk_patchmaker >/dev/null)
maker=$root/build/host-release/tools/patchmaker/elk_patchmaker
# The releases copied here hold no PATCHW32.dll: the patches take the newest formats, the maker's own.

# What the patch maker asks of a release besides its files: the key, its version, its (here empty)
# installation list.
release_files() {
  cp Operator.Key "$1/" && printf '%s\r\n' "$2" > "$1/Version.Txt" && printf 'END\r\n' > "$1/Security.Chk"
}

if [ ! -d old ] || [ ! -d new ]; then
  rm -rf old new
  python3 "$root/bench/make-installation.py" old new
  "$maker" keygen --private operator.pem --public Operator.Key --force >/dev/null
  release_files old 1 && release_files new 2
fi
changed=()
while IFS= read -r f; do
  cmp -s "old/$f" "new/$f" || changed+=("$f")
done < <(cd new && find . -type f -printf '%P\n' | sort)
changed_bytes=$(cd new && size_of "${changed[@]}")
echo "installation: $(size_of old) bytes in $(find old -type f | wc -l) files; ${#changed[@]} files changed"

fresh() { rm -rf inst && cp -r old inst; }
check() { diff -r -q -x '*.elp' -x '*.rtp' inst new >/dev/null || { echo "$1: result differs from the new version" >&2; exit 1; }; }
results=()
report() { results+=("$(printf '%-28s %12s %10s %10s' "$1" "$2" "$3" "$4")"); }

# Best of five runs of "$@" on a fresh copy of the old installation, checked against the new one.
best_apply() {
  local best="" t0 t1 took
  for _ in 1 2 3 4 5; do
    fresh && sync && t0=$(now) && "$@" && t1=$(now) && check "$1"
    took=$(seconds "$t0" "$t1")
    if [ -z "$best" ] || awk -v a="$took" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$took; fi
  done
  echo "$best"
}

# Ours: the forward patch alone, and with the reverse patch it carries for a step down.
ours_apply() { "$maker" apply --patch "$1/1to2.elp" --dir inst >/dev/null; }
for variant in forward reverse; do
  out=ours-$variant && rm -rf "$out" && t0=$(now)
  "$maker" make --old old --new new --from 1 --to 2 --key operator.pem --out "$out" --formats-of "$maker" \
    --reverse "$([ $variant = reverse ] && echo yes || echo no)" >/dev/null
  t1=$(now)
  label="elk (forward)" && [ $variant = reverse ] && label="elk (with reverse patch)"
  report "$label" "$(size_of "$out/1to2.elp")" "$(seconds "$t0" "$t1")" "$(best_apply ours_apply "$out")"
done
if [ -n "${ELK_WIN_BUILD:-}" ]; then
  helper=$ELK_WIN_BUILD/tests/patchlib/patchlib_kill_helper.exe  # the engine of PATCHW32.dll; step 0 never kills
  fresh && cp ours-forward/1to2.elp inst/
  # A first call for a missing patch starts Wine; the second applies.
  span=$("$root/scripts/with-wine.sh" "$ELK_WIN_BUILD" bash -c \
    'cd inst && wine "$1" absent.elp 0 >/dev/null; s=$(date +%s.%N); wine "$1" 1to2.elp 0 >/dev/null; echo "$s $(date +%s.%N)"' \
    _ "$helper" | tail -1)
  check "elk under Wine"
  report "elk forward, under Wine" "$(size_of ours-forward/1to2.elp)" "-" "$(seconds $span)"
fi

# Per-file tools: make every changed file's patch, then apply them all.
per_file() {
  local name=$1 make=$2 apply=$3
  rm -rf "p-$name" && mkdir -p "p-$name"
  local t0 t1
  t0=$(now)
  for f in "${changed[@]}"; do mkdir -p "$(dirname "p-$name/$f")"; $make "old/$f" "new/$f" "p-$name/$f"; done
  t1=$(now)
  report "$name" "$(size_of "p-$name")" "$(seconds "$t0" "$t1")" "$(best_apply apply_all "$name" "$apply")"
}
apply_all() {
  local name=$1 apply=$2
  for f in "${changed[@]}"; do $apply "inst/$f" "p-$name/$f" "inst/$f.new" && mv "inst/$f.new" "inst/$f"; done
}
xd_make() { xdelta3 -e -9 -f -s "$1" "$2" "$3"; }
xd_apply() { xdelta3 -d -f -s "$1" "$2" "$3"; }
bs_make() { bsdiff "$1" "$2" "$3"; }
bs_apply() { bspatch "$1" "$3" "$2"; }
zs_make() { zstd -q -f -19 --long=31 --patch-from="$1" "$2" -o "$3" 2>/dev/null; }
zs_apply() { zstd -q -f -d --long=31 --patch-from="$1" "$2" -o "$3"; }
per_file "xdelta3 -9" xd_make xd_apply
# The same with its results flushed to disk, as ours are before they replace anything.
apply_all_synced() { apply_all "$@" && sync; }
report "xdelta3 -9, then sync" "-" "-" "$(best_apply apply_all_synced "xdelta3 -9" xd_apply)"
per_file "bsdiff" bs_make bs_apply
per_file "zstd -19 --patch-from" zs_make zs_apply

# Shipping the changed files whole.
report "changed files, raw" "$changed_bytes" "-" "-"
t0=$(now) && (cd new && tar -cf - "${changed[@]}") | gzip -9 > whole.tar.gz && t1=$(now)
report "changed files, tar.gz -9" "$(size_of whole.tar.gz)" "$(seconds $t0 $t1)" "-"

# One 50 MB file with 1 MB of it rewritten in 64 places.
if [ ! -d single-old ]; then
  mkdir -p single-old single-new
  python3 - <<'PY'
import random
rng = random.Random(7)
data = bytearray(rng.randbytes(50 << 20))
open('single-old/Big.pak', 'wb').write(data)
for n in range(64):
    at = rng.randrange(len(data) - 16384)
    data[at:at + 16384] = rng.randbytes(16384)
open('single-new/Big.pak', 'wb').write(data)
PY
fi
release_files single-old 1 && release_files single-new 2  # also mends folders made without them
rm -rf single-patch && t0=$(now)
"$maker" make --old single-old --new single-new --from 1 --to 2 --key operator.pem --out single-patch --formats-of "$maker" --reverse no >/dev/null
t1=$(now)
report "elk, 50 MB file, 1 MB changed" "$(size_of single-patch/1to2.elp)" "$(seconds "$t0" "$t1")" "-"

printf '%-28s %12s %10s %10s\n' "" "bytes" "make s" "apply s"
printf '%s\n' "${results[@]}"
