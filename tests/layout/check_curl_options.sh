#!/usr/bin/env bash
# Every libcurl option is set through src/platform/curl/CurlOption.h, whose macros check
# libcurl's answer: a bare curl_easy_setopt, curl_share_setopt or curl_multi_setopt anywhere
# else under src/ would let a refused option pass unseen.
set -euo pipefail
src="${1%/}"
hits=$(grep -rnE 'curl_(easy|share|multi)_setopt[[:space:]]*\(' "$src" \
         | grep -v "^$src/platform/curl/CurlOption.h:" || true)
if [ -n "$hits" ]; then
  echo "libcurl options set without the check of src/platform/curl/CurlOption.h:"
  echo "$hits"
  exit 1
fi
echo "every libcurl option checked"
