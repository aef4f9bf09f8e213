#pragma once

// The texts of the configuration dialog, shared by every view of it (the Win32 dialog, the FLTK
// window and the terminal form).

namespace svcw {

inline constexpr char kLegendaJanela[] = "Configuração";
inline constexpr char kRotuloBanco[] = "Banco:";
inline constexpr char kRotuloDatabase[] = "Host/Database:";
inline constexpr char kRotuloUsuario[] = "Usuário:";
inline constexpr char kRotuloSenha[] = "Senha:";
inline constexpr char kRotuloDirLog[] = "Diretório Log:";
inline constexpr char kRotuloLogAtivo[] = "Log Ativo";
inline constexpr char kRotuloOk[] = "Ok";
inline constexpr char kRotuloTestar[] = "Testar Conexão ao Banco";
inline constexpr char kDicaDatabase[] = "Para SQLServer e Informix, informar o Host:Database";
// Caption of the message box of the connection test.
inline constexpr char kLegendaMensagem[] = "SvcWSTavro";

}  // namespace svcw
