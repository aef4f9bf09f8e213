#!/usr/bin/env bash
# The core-dependency check on small source trees: an include of a later folder and a build file
# that compiles another folder's source fail it; includes of earlier folders, of the folder's own
# and of the platform pass.
set -uo pipefail
check="$(dirname "$0")/check_core_dependencies.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0 failed=0

# expect <clean|flagged> <file under src> <line>: a tree holding that one line in that one file
expect() {
  local want=$1 file=$2 line=$3 got
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/$(dirname "$file")"
  printf '%s\n' "$line" >"$tmp/src/$file"
  if bash "$check" "$tmp/src" >/dev/null; then got=clean; else got=flagged; fi
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: '$line' in $file came out $got, expected $want"
  fi
}

expect flagged recall/UComum.cpp '#include "data/udmSvTavro.h"'
expect flagged util/UFuncoes.cpp '#include "recall/UComum.h"'
expect flagged data/udmSvTavro.h '  #  include <service/ServicePorts.h>'
expect flagged config/RegStorage.cpp '#include "service/USvcWSTavro.h"'
expect clean data/udmSvTavro.cpp '#include "recall/UComum.h"'
expect clean service/ServiceRun.cpp '#include "data/udmSvTavro.h"'
expect clean recall/UComum.cpp '#include "recall/RecallDataPort.h"'
expect clean recall/UComum.cpp '#include "util/Text.h"'
expect clean recall/Notes.cpp '// #include "data/udmSvTavro.h" was the cycle'
expect flagged data/CMakeLists.txt 'add_library(svcw_data STATIC udmSvTavro.cpp ${PROJECT_SOURCE_DIR}/src/recall/UComum.cpp)'
expect flagged config/Dialog.cmake 'add_library(d STATIC ../service/Usage.cpp)'
expect clean data/CMakeLists.txt 'add_library(svcw_data STATIC udmSvTavro.cpp SqlDataSet.cpp)'
expect clean service/CMakeLists.txt 'include(${PROJECT_SOURCE_DIR}/src/platform/posix/service/Executable.cmake)'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
