#!/usr/bin/env bash
# The plug-in exports exactly the 14 names of its interface.
set -euo pipefail
lib=$1
want="CanYouHandleThisFile CloseArchive ConfigurePacker DoneMemPack GetPackerCaps OpenArchive PackFiles PackSetDefaultParams PackToMem ProcessFile ReadHeader SetChangeVolProc SetProcessDataProc StartMemPack"
got=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$got" != "$want" ]; then
  echo "exports differ:"; echo " want: $want"; echo " got:  $got"; exit 1
fi
echo "exactly the 14 exports"
