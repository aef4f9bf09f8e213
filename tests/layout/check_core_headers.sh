#!/usr/bin/env bash
# The portable core includes no operating-system header: only src/platform/ may.
set -euo pipefail
src="$1"
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|fcntl|signal|syslog|iconv|langinfo|dlfcn|termios|poll|pthread|dirent|pwd|grp|spawn|windows|winsock2|sys/[a-z_]+|netinet/[a-z_]+|arpa/[a-z_]+|systemd/[a-z_-]+|FL/[A-Za-z_]+|curl/[a-z_]+)\.h>'
hits=$(grep -rnE "$pattern" "$src" --include='*.h' --include='*.hpp' --include='*.cpp' \
         | grep -v "^$src/platform/" || true)
if [ -n "$hits" ]; then
  echo "OS or adapter headers included outside src/platform:"
  echo "$hits"
  exit 1
fi
echo "core headers clean"
