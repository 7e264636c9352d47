#!/usr/bin/env bash
# Builds Vantrel with its tests and benchmarks and runs the whole test suite: as it is, with the
# sanitizers, and as the core alone without Qt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure --timeout 300 -j2

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
# The test programs also run while building, to list their tests, so the options come first.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DVANTREL_BUILD_BENCH=OFF
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure --timeout 600 -j2

# The core, the command line and their tests as a machine without Qt builds them.
cmake -S . -B build-core -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_UI=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DVANTREL_BUILD_BENCH=OFF
cmake --build build-core
ctest --test-dir build-core --output-on-failure --timeout 300 -j2
