#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRS485_BUILD_TESTS=ON -DRS485_WARNINGS_AS_ERRORS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$(( jobs < 8 ? jobs : 8 ))" --timeout 300

# Further passes, each in a build folder of its own.
for extra in scripts/test-sanitizers.sh scripts/test-fuzz.sh scripts/test-windows.sh; do
  if [ -f "$extra" ]; then
    echo "=== $extra"
    bash "$extra"
  fi
done
