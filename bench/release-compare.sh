#!/usr/bin/env bash
# release-compare.sh [WORK_DIR]
# Patches between consecutive published releases of programs that ship 32-bit and 64-bit Windows
# binaries as npm platform packages: our container beside bsdiff, xdelta3 and zstd --patch-from,
# in one run on the same files. Per pair: bytes, time to make, time to apply and the apply's peak
# memory (the largest of any one process). Every result is checked byte for byte; with
# ELK_WIN_BUILD set to a Win32 build folder, our patch is also applied under Wine by the engine of
# PATCHW32.dll and checked the same way.
# The packages are fetched once with `npm pack` into ELK_BENCH_CACHE (default ~/.cache/elk-bench),
# outside the tree. The pairs marked "tune" were looked at while the delta was being written; the
# "held-out" ones were not, and they alone give the figures to judge it by. The last pair, "game",
# is a game's data folder of a few thousand small files and its next release, generated from a
# fixed seed (make-game-folders.py).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$root/build/bench-releases}")
cache=${ELK_BENCH_CACHE:-$HOME/.cache/elk-bench}
mkdir -p "$work" "$cache" && cd "$work"

# set  package  old version  new version
pairs=(
  "tune @img/sharp-win32-ia32 0.34.4 0.34.5"
  "tune @rollup/rollup-win32-ia32-msvc 4.52.4 4.52.5"
  "tune @rollup/rollup-win32-x64-msvc 4.52.4 4.52.5"
  "held-out @img/sharp-win32-x64 0.34.4 0.34.5"
  "held-out @esbuild/win32-ia32 0.25.0 0.25.1"
  "held-out lightningcss-win32-x64-msvc 1.32.0 1.33.0"
  "held-out @rollup/rollup-win32-ia32-msvc 4.52.5 4.53.0"
)

for tool in bsdiff xdelta3 zstd; do
  command -v "$tool" >/dev/null || { apt-get install -y -qq --no-install-recommends "$tool" >/dev/null; }
done

# The host preset builds with sanitizers; timings need the optimised build.
(cd "$root" && cmake --preset host-release >/dev/null && cmake --build --preset host-release --target elk_patchmaker >/dev/null)
maker=$root/build/host-release/tools/patchmaker/elk_patchmaker
# The releases copied here hold no PATCHW32.dll: the patches take the newest formats, the maker's own.
[ -f operator.pem ] || "$maker" keygen --private operator.pem --public Operator.Key >/dev/null
printf '\0' > empty  # the old side of a file a release adds (bsdiff cannot read an empty one)

# The package's files, unpacked once from the cached tarball.
release() {
  local package=$1 version=$2 dir=$cache/$(echo "$1" | tr -d @ | tr / -)-$2
  if [ ! -d "$dir" ]; then
    local tarball
    tarball=$(cd "$cache" && npm pack --silent "$package@$version" | tail -1)
    mkdir -p "$dir.tmp" && tar -xzf "$cache/$tarball" -C "$dir.tmp" && mv "$dir.tmp" "$dir"
  fi
  echo "$dir/package"
}

# Runs "$@" and adds its microseconds and peak kilobytes to the globals `took` and `peak`. The
# clock is the shell's, not time's hundredths: a game's small files take a few milliseconds each.
took=0 peak=0
timed() {
  local start=${EPOCHREALTIME//[!0-9]/} kb
  /usr/bin/time -f '%M' -o time.out "$@" >/dev/null
  took=$((took + ${EPOCHREALTIME//[!0-9]/} - start))
  read -r kb < time.out
  [ "$kb" -gt "$peak" ] && peak=$kb
  return 0
}
seconds() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1e6 }'; }

# The bytes of the files given and of the files below the folders given (not the folders' own).
size_of() { find "$@" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
rows=()
row() { rows+=("$(printf '%-9s %-44s %-14s %11s %7s %8s %8s %9s' "$@")"); }
declare -A held_bytes=()

# One row per tool for the release pair in folders $3 (old) and $4 (new), in set $1, labelled $2.
compare() {
  local set=$1 label=$2
  rm -rf old new inst && cp -r "$3" old && cp -r "$4" new && cp Operator.Key old/ && cp Operator.Key new/
  # What the patch maker checks of a release: its version and its (here empty) installation list.
  printf '1\r\n' > old/Version.Txt && printf '2\r\n' > new/Version.Txt
  printf 'END\r\n' > old/Security.Chk && printf 'END\r\n' > new/Security.Chk
  changed=()
  while IFS= read -r f; do cmp -s "old/$f" "new/$f" 2>/dev/null || changed+=("$f"); done < <(cd new && find . -type f -printf '%P\n' | sort)

  # Ours, the whole release as one signed container.
  took=0 peak=0 && rm -rf ours && timed "$maker" make --old old --new new --from 1 --to 2 --key operator.pem --out ours --formats-of "$maker" --reverse no
  make_us=$took && ours_bytes=$(size_of ours/1to2.elp)
  cp -r old inst && took=0 peak=0 && timed "$maker" apply --patch ours/1to2.elp --dir inst
  diff -r -q -x '*.elp' inst new >/dev/null || { echo "$label: ours differs from the new release" >&2; exit 1; }
  results=("elk:$ours_bytes:$make_us:$took:$peak")
  if [ -n "${ELK_WIN_BUILD:-}" ]; then
    rm -rf inst && cp -r old inst && cp ours/1to2.elp inst/
    "$root/scripts/with-wine.sh" "$ELK_WIN_BUILD" bash -c 'cd inst && wine "$1" 1to2.elp 0' _ \
      "$ELK_WIN_BUILD/tests/patchlib/patchlib_kill_helper.exe" >/dev/null 2>&1
    diff -r -q -x '*.elp' inst new >/dev/null || { echo "$label: PATCHW32 under Wine differs from the new release" >&2; exit 1; }
  fi

  # The others, file by file over the changed files.
  for tool in bsdiff xdelta3 zstd; do
    rm -rf "p-$tool" inst && mkdir -p "p-$tool" && cp -r old inst
    mk=0 ap=0 pk=0
    for f in "${changed[@]}"; do
      p=p-$tool/${f//\//_} o=old/$f n=new/$f out=inst/$f.new
      [ -f "$o" ] || o=empty
      mkdir -p "${out%/*}"  # a release may add folders
      took=0 peak=0
      case $tool in
        bsdiff) timed bsdiff "$o" "$n" "$p" ;;
        xdelta3)
          # xdelta3 sets up its default 64 MB source window whatever the file (a tenth of a second
          # per small file); its smallest one yields the same patch where it holds the whole file.
          window=() && [ "$(stat -c %s "$o")" -gt 524288 ] || window=(-B 524288)
          timed xdelta3 -e -9 "${window[@]}" -f -s "$o" "$n" "$p" ;;
        zstd) timed zstd -q -f -19 --long=31 --patch-from="$o" "$n" -o "$p" 2>/dev/null ;;
      esac
      mk=$((mk + took)) took=0 peak=$pk
      case $tool in
        bsdiff) timed bspatch "$o" "$out" "$p" ;;
        xdelta3) timed xdelta3 -d -f -s "$o" "$p" "$out" ;;
        zstd) timed zstd -q -f -d --long=31 --patch-from="$o" "$p" -o "$out" ;;
      esac
      ap=$((ap + took)) pk=$peak
      cmp -s "$out" "$n" || { echo "$label: $tool differs on $f" >&2; exit 1; }
    done
    results+=("$tool:$(size_of "p-$tool"):$mk:$ap:$pk")
  done

  bs_bytes=$(printf '%s\n' "${results[@]}" | awk -F: '$1 == "bsdiff" { print $2 }')
  for r in "${results[@]}"; do
    IFS=: read -r tool bytes mk ap pk <<< "$r"
    row "$set" "$label" "$tool" "$bytes" "$(awk -v a="$bytes" -v b="$bs_bytes" 'BEGIN { printf "%.3f", a / b }')" "$(seconds "$mk")" "$(seconds "$ap")" "$((pk / 1024))"
    if [ "$set" = held-out ]; then held_bytes[$tool]=$(( ${held_bytes[$tool]:-0} + bytes )); fi
  done
}

for pair in "${pairs[@]}"; do
  read -r set package from to <<< "$pair"
  compare "$set" "$package $from>$to" "$(release "$package" "$from")" "$(release "$package" "$to")"
done
# A game's data folder of a few thousand small files and its next release, from a fixed seed.
rm -rf game && python3 "$root/bench/make-game-folders.py" game/old game/new
compare game "game data folder, $(find game/old -type f | wc -l) small files" game/old game/new

printf '%-9s %-44s %-14s %11s %7s %8s %8s %9s\n' set pair tool bytes "/bsdiff" "make s" "apply s" "apply MB"
printf '%s\n' "${rows[@]}"
echo
echo "held-out releases, all pairs together:"
for tool in elk bsdiff xdelta3 zstd; do
  printf '  %-8s %11s  %.3f of bsdiff\n' "$tool" "${held_bytes[$tool]}" "$(awk -v a="${held_bytes[$tool]}" -v b="${held_bytes[bsdiff]}" 'BEGIN { print a / b }')"
done
