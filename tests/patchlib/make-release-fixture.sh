#!/usr/bin/env bash
# make-release-fixture.sh OUT MAKER OLD_PROGRAM NEW_PROGRAM
# Two releases of an installation whose program was rebuilt with code added, and the patch
# between them, made with the host build's patch maker: the executable delta under Wine.
set -euo pipefail
out=$1 maker=$2 old=$3 new=$4
export ASAN_OPTIONS=detect_leaks=0
rm -rf "$out" && mkdir -p "$out"/{r1,r2,patches}
cd "$out"
"$maker" keygen --private operator.pem --public Operator.Key >/dev/null
cp Operator.Key r1/ && cp Operator.Key r2/
cp "$old" r1/Game.exe && cp "$new" r2/Game.exe
# What the patch maker checks of a release: its version and its installation list.
printf '1\r\n' > r1/Version.Txt && printf '2\r\n' > r2/Version.Txt
printf 'END\r\n' > r1/Security.Chk && printf 'END\r\n' > r2/Security.Chk
# The releases hold no PATCHW32.dll: the patch takes the newest formats, the maker's own.
"$maker" make --old r1 --new r2 --from 1 --to 2 --key operator.pem --out patches --reverse no --formats-of "$maker" >/dev/null
touch stamp
