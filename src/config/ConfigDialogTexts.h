#pragma once

// The texts of the configuration dialog, shared by every view of it (the Win32 dialog, the FLTK
// window and the terminal form).

namespace svcw {

inline constexpr char kWindowCaption[] = "Configuração";
inline constexpr char kBancoLabel[] = "Banco:";
inline constexpr char kDatabaseLabel[] = "Host/Database:";
inline constexpr char kUsuarioLabel[] = "Usuário:";
inline constexpr char kSenhaLabel[] = "Senha:";
inline constexpr char kDirLogLabel[] = "Diretório Log:";
inline constexpr char kLogAtivoLabel[] = "Log Ativo";
inline constexpr char kOkLabel[] = "Ok";
inline constexpr char kTestarLabel[] = "Testar Conexão ao Banco";
inline constexpr char kDatabaseHint[] = "Para SQLServer e Informix, informar o Host:Database";
// Caption of the message box of the connection test.
inline constexpr char kMessageBoxCaption[] = "SvcWSTavro";

}  // namespace svcw
