#!/usr/bin/env bash
# The core's folders depend one way, in the order util < recall < data < config < service: a
# folder includes headers of its own and of the folders before it, never of one after it, and
# its build file compiles only its own sources. So no two folders need each other and each
# folder's library builds from its own files.
set -euo pipefail
src="${1%/}"
order=(util recall data config service)
bad=""
for ((i = 0; i < ${#order[@]}; i++)); do
  folder=${order[i]}
  # A folder renamed or moved would otherwise turn its checks off without a word.
  [ -d "$src/$folder" ] || { bad+="core folder $folder is missing from $src"$'\n'; continue; }
  later=$(IFS='|'; echo "${order[*]:i+1}")
  if [ -n "$later" ]; then
    hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($later)/" "$src/$folder" \
             --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' || true)
    [ -z "$hits" ] || bad+="$folder includes a folder that comes after it:"$'\n'"$hits"$'\n'
  fi
  # A source of another folder in this folder's build files.
  hits=$(grep -nE '(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}/src/[^ )]+\.(c|cc|cpp|cxx)\b|\.\./[^ )]+\.(c|cc|cpp|cxx)\b' \
           "$src/$folder"/CMakeLists.txt "$src/$folder"/*.cmake 2>/dev/null || true)
  [ -z "$hits" ] || bad+="$folder's build compiles another folder's source:"$'\n'"$hits"$'\n'
done
if [ -n "$bad" ]; then
  printf '%s' "$bad"
  exit 1
fi
echo "core folders depend one way"
