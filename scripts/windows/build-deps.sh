#!/usr/bin/env bash
# Builds the third-party libraries of the Windows program from Debian's own source packages:
# libxml2 (no iconv, zlib, lzma or python) and libcurl (static, Schannel, nothing else
# optional). Each goes into <out>/<name>-<version>/, kept between runs and built again only
# when Debian's version changes. <out>/prefixes.cmake tells the Windows build where they are.
#
#   bash scripts/windows/build-deps.sh [out]      (default out: build-windows-deps)
#
# Needs root the first time: it adds a deb-src entry to the apt sources and updates apt.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$(realpath -m "${1:-$root/build-windows-deps}")"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="$(nproc)"
mkdir -p "$out/sources"

# Source packages need a deb-src entry beside every deb entry.
sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$sources" ] && grep -q '^Types: deb$' "$sources"; then
  sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
  apt-get update -qq
elif ! apt-get source --print-uris libxml2 >/dev/null 2>&1; then
  apt-get update -qq
fi

# The version Debian ships, as apt-get source would fetch it (no epoch).
source_version() {
  apt-get source --print-uris "$1" 2>/dev/null |
    awk -v p="$1_" '$2 ~ /\.dsc$/ && index($2, p) == 1 { sub(p, "", $2); sub(/\.dsc$/, "", $2); print $2; exit }'
}

# fetch NAME VERSION -> prints the unpacked source folder (Debian's patches applied)
fetch() {
  local name="$1" version="$2" dir="$out/sources/$1-$2"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$out/sources/download-$name"
    mkdir -p "$out/sources/download-$name"
    # apt has checked the files against the signed archive index; dpkg-source's own signature
    # check lacks Debian's keyring here and only warns.
    (cd "$out/sources/download-$name" &&
      apt-get source --download-only "$name=$version" &&
      dpkg-source -x "${name}_${version}.dsc" "$dir") >"$out/sources/fetch-$name.log" 2>&1 ||
      { cat "$out/sources/fetch-$name.log" >&2; exit 1; }
    rm -rf "$out/sources/download-$name"
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# build NAME CMAKE-ARGS... -> installs into $out/NAME-VERSION unless it is there already
declare -A prefix
build() {
  local name="$1"; shift
  local version; version="$(source_version "$name")"
  [ -n "$version" ] || { echo "no source package for $name" >&2; exit 1; }
  local dest="$out/$name-$version"
  prefix[$name]="$dest"
  if [ -f "$dest/.built" ]; then
    echo "$name $version: up to date"
    return
  fi
  echo "$name $version: building"
  local src; src="$(fetch "$name" "$version")"
  rm -rf "$out/work-$name" "$dest"
  for old in "$out/$name"-*; do [ -d "$old" ] && rm -rf "$old"; done
  cmake -S "$src" -B "$out/work-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_FIND_ROOT_PATH="/usr/x86_64-w64-mingw32" "$@" >"$out/work-$name.log" 2>&1 ||
    { tail -n 30 "$out/work-$name.log"; exit 1; }
  cmake --build "$out/work-$name" -j "$jobs" >>"$out/work-$name.log" 2>&1 ||
    { tail -n 30 "$out/work-$name.log"; exit 1; }
  cmake --install "$out/work-$name" >>"$out/work-$name.log" 2>&1
  rm -rf "$out/work-$name"
  touch "$dest/.built"
}

build libxml2 \
  -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_LZMA=OFF \
  -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF

build curl \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
  -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
  -DCURL_USE_GSSAPI=OFF -DENABLE_MANUAL=OFF -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none

cat >"$out/prefixes.cmake.new" <<CMAKE
# Written by scripts/windows/build-deps.sh: the libraries built for Windows.
set(SVCW_WINDOWS_DEP_PREFIXES "${prefix[libxml2]};${prefix[curl]}")
CMAKE
mv "$out/prefixes.cmake.new" "$out/prefixes.cmake"
