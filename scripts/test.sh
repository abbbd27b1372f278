#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
#   bash scripts/test.sh              the build in ./build
#   bash scripts/test.sh --sanitize   a build with AddressSanitizer and
#                                     UndefinedBehaviorSanitizer in ./build-sanitize
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ "${1:-}" = "--sanitize" ]; then
  LUMENO_BUILD_DIR=build-sanitize bash scripts/build.sh -DBUILD_TESTING=ON -DLUMENO_SANITIZE=ON
  cd build-sanitize
  # Leaks are not counted: the libraries below Qt keep what they allocate once.
  # An allocation beyond the memory limit a test sets fails as the system's
  # allocator fails it (a null pointer, which the decoders refuse cleanly),
  # rather than ending the test.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0:allocator_may_return_null=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # The install test packages the program and checks the package, which a sanitized build is not.
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 -E '^test_install$'
else
  bash scripts/build.sh -DBUILD_TESTING=ON
  cd build
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2
fi
