#pragma once

// The four connection profiles (Oracle, Informix, Firebird, SQL Server) and the settings the
// connection holds before the first profile is applied.

#include <string>
#include <string_view>
#include <vector>

namespace svcw {

class TSQLConnection;

// Applies the profile of the kind letter ("O", "I", "F", "S", compared exactly) to the
// connection: its five properties and its whole parameter list. Returns false, changing
// nothing, for any other letter.
bool applyConnectionProfile(TSQLConnection& connection, std::string_view pBanco,
                            const std::string& pHost, const std::string& pDataBase,
                            const std::string& pUsuario, const std::string& pSenha);

// The stored settings of a new data module's connection.
void applyStoredConnectionSettings(TSQLConnection& connection);

}  // namespace svcw
