#!/usr/bin/env python3
"""Names the team made up are English; only the system's own names are Portuguese.

Reads the C++ sources under the folders given, leaves out comments, string and character
literals and #include lines (the system's messages, tables and settings are text, not names),
and splits every identifier into words (camelCase, PascalCase, snake_case, kConstant). An
identifier is refused when a word of it is Portuguese, after the system's own names have been
taken out of it: the allow-list names them (`TdmSvTavro`, `GravaMensagemLog`, `idEndWeb`,
...), and a name made of one of them and English words (`kDirLog`, `setIdChave`,
`ConsultaRecallBOPtr`) passes. Lines of the allow-list that start with "later" name made-up
identifiers that stay for now, whole, and only in the files named after them.

Usage: check_names.py ALLOW_LIST FOLDER...
"""
import os
import re
import sys

# Portuguese words the code's made-up names have used, and the word endings no English word of
# a program has. The list grows when a new word gets past it.
PORTUGUESE_WORDS = set("""
    achou acoes ajusta altura antes apaga aplica arquivo asteriscos ativo atual botao caixa
    campos caractere caracteres carimbo carrega centra chamada chave classe colunas conexao
    condicao configuracao consulta conta contexto controle controles copia cria criado criar
    dados descricao dialogo dica dimensiona eco elemento envia erro escreve estilo falhou falta
    fecha feito focada fonte formata grava grupo guarda instalado instancia instrucoes
    interrompe interromper itens janela larg largura legenda linha linhas lista marca margem
    mensagem modelo mostra mostrado nome nova novo opcao opcoes operacao padrao pai para
    parte passo pedido pendente pendentes perfil pontos posicao primeiro procedimento registro
    resultado rolagem rotulo secreto seleciona separador servico sinais sinal tamanho
    tentativa texto tratados valor veiculo
""".split())
PORTUGUESE_ENDINGS = re.compile(r"(cao|coes|mento)$")
ENGLISH_WORDS_WITH_THOSE_ENDINGS = {"memento", "pimento"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".inl", ".in")


def code_only(text):
    """The text without comments, string and character literals (each literal left as "")."""
    out = []
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
        elif text[i] == '"' or text[i] == "'":
            quote = text[i]
            prev = text[i - 1] if i else ""
            if quote == "'" and prev.isdigit():  # 1'000'000
                i += 1
                continue
            raw = re.search(r"(?:u8|u|U|L)?R$", text[max(0, i - 3):i])
            if quote == '"' and raw:
                open_paren = text.find("(", i)
                delimiter = text[i + 1:open_paren]
                end = text.find(")" + delimiter + '"', open_paren)
                i = n if end < 0 else end + len(delimiter) + 2
            else:
                j = i + 1
                while j < n and text[j] != quote and text[j] != "\n":
                    j += 2 if text[j] == "\\" else 1
                i = j + 1
            out.append('""')
        else:
            out.append(text[i])
            i += 1
    return re.sub(r"^[ \t]*#[ \t]*include.*$", "", "".join(out), flags=re.M)


def words_of(identifier):
    """camelCase, PascalCase, ACRONYMWord and snake_case pieces, lower case, no digits."""
    pieces = re.findall(r"[A-Z]+(?=[A-Z][a-z])|[A-Z]?[a-z]+|[A-Z]+", identifier)
    return [p.lower() for p in pieces]


def is_portuguese(word):
    if word in PORTUGUESE_WORDS:
        return True
    return (len(word) > 4 and PORTUGUESE_ENDINGS.search(word) is not None
            and word not in ENGLISH_WORDS_WITH_THOSE_ENDINGS)


def read_allow_list(path):
    system, later = [], {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            if fields[0] == "later":
                later.setdefault(fields[1], []).extend(fields[2:])
            else:
                system.append(fields[0])
    # Longest first, so that `ConsultaRecallBO` goes before `ConsultaRecall` can split it.
    system.sort(key=len, reverse=True)
    return system, later


def without_system_names(identifier, system):
    """The identifier with each system name in it (first letter in either case) cut out."""
    for name in system:
        if name.lower() not in identifier.lower():
            continue
        # A whole piece of the identifier: a capital may start one anywhere, a small letter only
        # after a non-letter; and no small letter may go on after it.
        for variant, before in ((name[0].upper() + name[1:], ""),
                                (name[0].lower() + name[1:], "(?<![A-Za-z])")):
            identifier = re.sub(before + re.escape(variant) + "(?![a-z])", "_", identifier)
    return identifier


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-1])
        return 2
    system, later = read_allow_list(argv[1])
    refused = {}
    for folder in argv[2:]:
        # os.walk passes over a folder that is not there: a tree moved away would come out clean.
        if not os.path.isdir(folder):
            print(f"no such folder: {folder}")
            return 2
        for root, _, files in os.walk(folder):
            for file in sorted(files):
                if not file.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(root, file)
                where = os.path.normpath(path).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    code = code_only(f.read())
                for identifier in set(re.findall(r"\b[A-Za-z_][A-Za-z0-9_]*\b", code)):
                    if any(where == f or where.endswith("/" + f) for f in later.get(identifier, [])):
                        continue
                    rest = without_system_names(identifier, system)
                    bad = [w for w in words_of(rest) if is_portuguese(w)]
                    if bad:
                        refused.setdefault(identifier, set()).add(path)
    if refused:
        print("Portuguese words in made-up names (name them in English; a name the system "
              "itself uses goes in the allow-list):")
        for identifier in sorted(refused):
            print(f"  {identifier}: {', '.join(sorted(refused[identifier]))}")
        return 1
    print("names clean")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
