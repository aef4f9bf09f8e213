#!/usr/bin/env bash
# The naming check on small source trees: a made-up Portuguese name fails it wherever it is
# declared or used; the system's own names, names built from one of them and English words, and
# Portuguese in comments, strings and #include lines pass; a "later" name passes only in the
# files listed with it.
set -uo pipefail
check="$(dirname "$0")/check_names.py"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0 failed=0

cat >"$tmp/allow.txt" <<'NAMES'
# system names
GravaMensagemLog
DirLog
idChave
ConsultaRecallBO
pChassi
pMensagem
later criaControles src/platform/windows/dialog/Dialog.cpp
NAMES

# expect <clean|flagged> <code line> [file under the tree]: the line alone in a source file
expect() {
  local want=$1 line=$2 file=${3:-service/Thing.cpp} got
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/$(dirname "$file")"
  printf '// x\n%s\n' "$line" >"$tmp/src/$file"
  if python3 "$check" "$tmp/allow.txt" "$tmp/src" >/dev/null; then got=clean; else got=flagged; fi
  if [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: '$line' in $file came out $got, expected $want"
  fi
}

# Made-up Portuguese names, in every style of name.
for line in 'void LeConfiguracaoServico();' 'const int kColunasChamada = 1;' \
            'void f(const std::string& texto);' 'int gFdEco = -1;' 'bool semEco;' \
            'struct ConfigCampos {};' 'void criaDica();' 'int valor_ = 0;' \
            'void aplica_perfil();' 'int gravaDescricao;' 'int pChassiAtual;' \
            'int x = AplicaConfiguracaoWeb(s);' 'int kDirLogPadrao;'; do
  expect flagged "$line"
done
expect flagged 'void criaControles();' platform/windows/dialog/Other.cpp
expect flagged 'void criaControles();' service/Dialog.cpp

# The system's names, names built from them, English, and Portuguese outside the names.
for line in 'void GravaMensagemLog(const std::string& pMensagemText);' 'int kDirLog;' \
            'void setIdChave(int);' 'using ConsultaRecallBOPtr = int;' 'int pChassi;' \
            'std::string readSettings(const std::string& text);' \
            'const char* m = "Serviço iniciado: valor inválido";' "char c = 'e'; int n = 1'000;" \
            'auto r = R"(texto "entre" aspas)";' '/* o texto do valor */ int line;' \
            '#include "config/Configuracao.h"' 'int x; // fecha a conexao'; do
  expect clean "$line"
done
expect clean 'void criaControles();' platform/windows/dialog/Dialog.cpp

# A folder that is not there fails the check instead of passing with no file read.
if out=$(python3 "$check" "$tmp/allow.txt" "$tmp/no-such-folder" 2>&1); then
  failed=$((failed + 1))
  echo "FAIL: a missing folder came out clean: $out"
elif [[ "$out" != *"no such folder: $tmp/no-such-folder"* ]]; then
  failed=$((failed + 1))
  echo "FAIL: a missing folder was not named: $out"
else
  passed=$((passed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
