#!/usr/bin/env bash
# The portable core (every folder of src/ but src/platform/) includes no operating-system header,
# no header of a library that only an adapter may use, and no header of an adapter (platform/...):
# only src/platform/ may. Header names compare without regard to case (Windows headers are spelled
# every way) and in <> or "" form.
set -euo pipefail
src="${1%/}"
headers=(
  # POSIX and Linux
  'unistd|fcntl|signal|syslog|iconv|langinfo|nl_types|dlfcn|termios|poll|pthread|sched|semaphore'
  'dirent|pwd|grp|spawn|netdb|ifaddrs|glob|fnmatch|libgen|utime|mqueue|aio'
  '(sys|netinet|arpa|net|linux|asm|bits)/[^>"]+'
  # adapter libraries: systemd, FLTK, X11, libsodium, libcurl, ODBC, SOCI
  'systemd/[^>"]+|FL/[^>"]+|X11/[^>"]+|sodium|sodium/[^>"]+|curl/[^>"]+'
  'sql|sqlext|sqltypes|sqlucode|odbcinst|soci/[^>"]+'
  # Windows
  'windows|win[a-z0-9_]*|ws2[a-z0-9_]*|mswsock|iphlpapi|shlobj|shellapi|shlwapi|objbase|combaseapi'
  'comdef|wtsapi32|userenv|sddl|aclapi|lmcons|ntsecapi|bcrypt|ncrypt|dpapi|psapi|tlhelp32'
  'evntprov|strsafe|tchar|process|io|direct|conio|crtdbg|mmsystem|commctrl|tlhelp32|versionhelpers'
)
names=$(IFS='|'; echo "${headers[*]}")
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($names)\\.(h|hpp|hh|hxx)[>\"]"
# An adapter's header, however the path is spelled (platform/..., ../platform/..., src/platform/...).
adapter="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]([^>\"]*/)?platform/"
hits=$(grep -rniE "$pattern" "$src" --include='*.h' --include='*.hpp' --include='*.hh' \
         --include='*.hxx' --include='*.H' --include='*.cpp' --include='*.cc' --include='*.cxx' \
         --include='*.inl' --include='*.ipp' | grep -v "^$src/platform/" || true)
adapter_hits=$(grep -rniE "$adapter" "$src" --include='*.h' --include='*.hpp' --include='*.hh' \
                 --include='*.hxx' --include='*.H' --include='*.cpp' --include='*.cc' \
                 --include='*.cxx' --include='*.inl' --include='*.ipp' \
                 | grep -v "^$src/platform/" || true)
if [ -n "$hits" ]; then
  echo "OS or adapter headers included outside src/platform:"
  echo "$hits"
fi
if [ -n "$adapter_hits" ]; then
  echo "platform/ headers included outside src/platform (bind adapters in a platform's process entry):"
  echo "$adapter_hits"
fi
if [ -n "$hits$adapter_hits" ]; then
  exit 1
fi
echo "core headers clean"
