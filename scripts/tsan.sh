#!/usr/bin/env bash
# The pool and the chunked coders' file routines under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j "${ZERB_JOBS:-4}" --target work_pool_test cpu_mask_test synlz_framing_test zzip_tests abc_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
build-tsan/tests/work_pool_test
build-tsan/tests/cpu_mask_test
build-tsan/tests/synlz_framing_test
build-tsan/tests/zzip_tests --gtest_filter='ZZipFile.*'
build-tsan/tests/abc_tests --gtest_filter='AbcFile.ThreadsStopAtADamagedBlock'
