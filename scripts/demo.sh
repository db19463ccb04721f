#!/usr/bin/env bash
# Installs what is needed, builds, and shows the plug-in at work: it lists
# a sample archive through zerbanttc.wcx, loaded as a file manager loads it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/tests/wcx_list --sample "$work/sample.zerbant"
echo "Listing $work/sample.zerbant through build/bin/zerbanttc.wcx:"
build/tests/wcx_list "$work/sample.zerbant"
