#!/usr/bin/env bash
# The libcurl option check on small source trees: a bare setopt call of each kind is flagged
# anywhere but in the helper's own header; a call through the helper passes.
set -uo pipefail
check="$(dirname "$0")/check_curl_options.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0 failed=0

# expect <clean|flagged> <line> <file under src>
expect() {
  local want=$1 line=$2 file=$3 got
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/$(dirname "$file")"
  printf '// x\n%s\n' "$line" >"$tmp/src/$file"
  if bash "$check" "$tmp/src" >/dev/null; then got=clean; else got=flagged; fi
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: '$line' in $file came out $got, expected $want"
  fi
}

for call in 'curl_easy_setopt(h, CURLOPT_URL, url);' \
            'curl_share_setopt (s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);' \
            '(void)curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, 4L);'; do
  expect flagged "    $call" platform/curl/CurlHttp.cpp
  expect flagged "    $call" platform/windows/http/SchannelTrustStore.cpp
  expect clean "    $call" platform/curl/CurlOption.h
done
expect clean '    SVCW_CURL_EASY_SET(h, CURLOPT_URL, url);' platform/curl/CurlHttp.cpp
expect clean '    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);' platform/curl/CurlHttp.cpp

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
