#!/usr/bin/env bash
# The core-dependency check on small source trees: an include of a later folder and a build file
# that compiles another folder's source fail it, and so does a core folder that is missing;
# includes of earlier folders, of the folder's own and of the platform pass.
set -uo pipefail
here="$(dirname "$0")"
check_script="$here/check_core_dependencies.sh"
. "$here/../support/checks.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run_on <file under src> <line>: the check on a tree of the five core folders that holds only
# that line in that file
run_on() {
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src"/{util,recall,data,config,service} "$tmp/src/$(dirname "$1")"
  printf '%s\n' "$2" >"$tmp/src/$1"
  bash "$check_script" "$tmp/src" >/dev/null
}
refused() { ! run_on "$@"; }

check "recall may not include data" refused recall/UComum.cpp '#include "data/udmSvTavro.h"'
check "util may not include recall" refused util/UFuncoes.cpp '#include "recall/UComum.h"'
check "data may not include service" refused data/udmSvTavro.h '  #  include <service/ServicePorts.h>'
check "config may not include service" refused config/RegStorage.cpp '#include "service/USvcWSTavro.h"'
check "data may include recall" run_on data/udmSvTavro.cpp '#include "recall/UComum.h"'
check "service may include data" run_on service/ServiceRun.cpp '#include "data/udmSvTavro.h"'
check "a folder includes its own" run_on recall/UComum.cpp '#include "recall/RecallDataPort.h"'
check "recall may include util" run_on recall/UComum.cpp '#include "util/Text.h"'
check "a comment is no include" run_on recall/Notes.cpp '// #include "data/udmSvTavro.h" was the cycle'
check "data's build may not compile recall's source" refused data/CMakeLists.txt \
  'add_library(svcw_data STATIC udmSvTavro.cpp ${PROJECT_SOURCE_DIR}/src/recall/UComum.cpp)'
check "a module may not compile a relative source" refused config/Dialog.cmake \
  'add_library(d STATIC ../service/Usage.cpp)'
check "a build compiles its own sources" run_on data/CMakeLists.txt \
  'add_library(svcw_data STATIC udmSvTavro.cpp SqlDataSet.cpp)'
check "service may include a platform's build file" run_on service/CMakeLists.txt \
  'include(${PROJECT_SOURCE_DIR}/src/platform/posix/service/Executable.cmake)'
missing_folder() {
  run_on recall/UComum.cpp '#include "util/Text.h"' || return 2
  rm -rf "$tmp/src/data"
  ! bash "$check_script" "$tmp/src" >/dev/null
}
check "a missing core folder fails the check" missing_folder

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
