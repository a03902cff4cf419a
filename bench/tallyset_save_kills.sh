#!/bin/sh
# Save As of Tallyset killed at seeded moments, to a new name and over an existing file, .xls and
# .xlsx: KILLS kills per case (four cases; 26 gives 104), each target checked by xlrd/openpyxl to
# be absent, the old file or the whole new one. Runs the test of the program's test executable.
# Usage: bench/tallyset_save_kills.sh [BUILD_DIR] [KILLS]
build=${1:-build-asan}
kills=${2:-26}
TALLYSET_SAVE_KILLS=$kills PENWICK_HEADLESS=1 exec "$build/tests/tallyset_tests" \
  --gtest_filter='TallysetProgram.SaveAsKilledAtAnyMomentLeavesTheTargetAbsentOldOrWhole'
