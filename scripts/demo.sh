#!/usr/bin/env bash
# Installs what is needed, builds, then packs a sample file with the console
# program and unpacks it again, and shows that the result equals the original.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
zerbant=$(pwd)/build/bin/zerbant
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample=/usr/share/common-licenses/GPL-3
[ -f "$sample" ] || sample=/etc/services
cp "$sample" "$work/sample.txt"
cd "$work"
"$zerbant" p sample.txt
ls -l sample.txt sample.zrbt
mv sample.txt original.txt
"$zerbant" u sample.zrbt
cmp original.txt sample.txt
echo "sample.txt unpacked from sample.zrbt equals the original ($(stat -c %s original.txt) bytes, archive $(stat -c %s sample.zrbt) bytes)"
