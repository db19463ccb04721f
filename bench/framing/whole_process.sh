#!/usr/bin/env bash
# Whole-process timing of the console beside the peer tools, on 1, 2 and 4
# CPUs (taskset), so that thread start-up, page faults and scheduling count.
#   whole_process.sh FILE LABEL=BINDIR [LABEL=BINDIR...]
# Each BINDIR is a build/bin (zerbant, zerbanttc.wcx, tarvex.so); it is
# copied once per method into a scratch directory with a zerbant.ini that
# selects the method. Env: RUNS (default 10), CPUS (default "0 0,1 0-3"),
# METHODS (default "20 21 10"). Needs hyperfine, lz4, lbzip2, bzip2.
# Prints the median and the fastest run per command, in seconds.
set -euo pipefail
file=$(realpath "$1")
shift
runs=${RUNS:-10}
cpus=${CPUS:-0 0,1 0-3}
methods=${METHODS:-20 21 10}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
name=$(basename "$file")

declare -A bins
labels=()
for pair in "$@"; do
  label=${pair%%=*}
  labels+=("$label")
  bins[$label]=$(realpath "${pair#*=}")
done

peer_pack() {  # method cpus-count
  case $1 in
    20) echo "lz4 -q -1 -f $file $scratch/peer.lz4" ;;
    *) echo "lbzip2 -9 -n $2 -k -c $file > $scratch/peer.bz2" ;;
  esac
}
peer_unpack() {
  case $1 in
    20) echo "lz4 -q -d -f $scratch/peer.lz4 $scratch/peer.out" ;;
    *) echo "lbzip2 -d -n $2 -c $scratch/peer.bz2 > $scratch/peer.out" ;;
  esac
}

report() {  # json
  python3 - "$1" <<'EOF'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f"  {r['median']:8.3f} {r['min']:8.3f}  {r['command']}")
EOF
}

for m in $methods; do
  for label in "${labels[@]}"; do
    d=$scratch/$label-$m
    mkdir -p "$d/bin" "$d/u"
    cp -r "${bins[$label]}/." "$d/bin/"
    printf '[main]\npacker=%s\n' "$m" >"$d/bin/zerbant.ini"
    cp -p "$file" "$d/$name"
  done
  for c in $cpus; do
    n=$(taskset -c "$c" nproc)
    echo "== method $m, taskset -c $c ($n CPU), $name"
    pack=() unpack=()
    for label in "${labels[@]}"; do
      d=$scratch/$label-$m
      pack+=(-n "$label pack" "taskset -c $c $d/bin/zerbant p $d/$name")
      unpack+=(-n "$label unpack" "cd $d/u && taskset -c $c $d/bin/zerbant u $d/$name.zrbt")
    done
    pack+=(-n "peer pack" "taskset -c $c sh -c '$(peer_pack "$m" "$n")'")
    unpack+=(-n "peer unpack" "taskset -c $c sh -c '$(peer_unpack "$m" "$n")'")
    hyperfine -w 1 -r "$runs" --export-json "$scratch/p.json" "${pack[@]}" >/dev/null 2>&1
    report "$scratch/p.json"
    hyperfine -w 1 -r "$runs" --export-json "$scratch/u.json" "${unpack[@]}" >/dev/null 2>&1
    report "$scratch/u.json"
    for label in "${labels[@]}"; do
      cmp -s "$scratch/$label-$m/u/$name" "$file" || echo "  MISMATCH after $label unpack"
      # The header names the source's path, so only the sizes compare.
      echo "  $(stat -c %s "$scratch/$label-$m/$name.zrbt") bytes  $label archive"
    done
    for label in "${labels[@]}"; do
      d=$scratch/$label-$m
      /usr/bin/time -f "  %e s %M KiB %R minflt %c invcs %w vcs  $label pack" taskset -c "$c" "$d/bin/zerbant" p "$d/$name" 2>&1 >/dev/null | tail -1
    done
  done
done
