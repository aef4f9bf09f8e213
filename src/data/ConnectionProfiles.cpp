/*
 * Prepares a TSQLConnection for one kind of database by setting five properties and a list of
 * "Name=value" parameter lines. applyConnectionProfile picks the kind by letter and puts the
 * caller's values into the lines, while applyStoredConnectionSettings uses fixed ones. Both assign
 * the whole list, so no line of an earlier profile survives a switch. DriverMap::resolve reads
 * such lines by name, so their order matters only where a name occurs twice.
 */
#include "data/ConnectionProfiles.h"

#include "data/SqlConnection.h"

namespace svcw {
namespace {

// Sets the five properties together, so that a driver name is never left paired with the library
// of another profile. Params and LoginPrompt are left to the caller.
void setProperties(TSQLConnection& c, std::string driver, std::string connection,
                   std::string getDriverFunc, std::string library, std::string vendorLib) {
    c.DriverName = std::move(driver);
    c.ConnectionName = std::move(connection);
    c.GetDriverFunc = std::move(getDriverFunc);
    c.LibraryName = std::move(library);
    c.VendorLib = std::move(vendorLib);
}

// Takes no host, so the database name alone has to identify the server. The values are appended
// unquoted: DriverMap quotes them by the backend's rules when it builds the connection string, and
// quoting here as well would make the quotes part of the value.
std::vector<std::string> oracleLines(const std::string& db, const std::string& user,
                                     const std::string& pw) {
    // The literals of each assembly loader entry have no comma between them and join into one list
    // element. A comma added there would split it into separate parameter lines.
    return {"DriverUnit=DBXDevartOracle",
            "DriverPackageLoader=TDBXDynalinkDriverLoader,DBXCommonDriver140.bpl",
            "DriverAssemblyLoader=Devart.DbxOda.DriverLoader.TCRDynalinkDriverLoader,"
            "Devart.DbxOda.DriverLoader,Version=1.0.0.1,Culture=neutral,"
            "PublicKeyToken=09af7300eba3c8e0",
            "MetaDataAssemblyLoader=Borland.Data.TDBXOracleMetaDataCommandFactory,"
            "Borland.Data.DbxOracleDriver,Version=12.0.0.0,Culture=neutral,"
            "PublicKeyToken=91d62ebb5b0d1b1b",
            "ProductName=Oracle",
            "GetDriverFunc=getSQLDriverORA",
            "LibraryName=dbexpoda40.dll",
            "VendorLib=oci.dll",
            "Database=" + db,
            "User_Name=" + user,
            "Password=" + pw,
            "MaxBlobSize=-1",
            "LocaleCode=0000",
            "Oracle TransIsolation=ReadCommited",
            "RoleName=Normal",
            "LongStrings=True",
            "EnableBCD=True",
            "UseQuoteChar=False",
            "CharLength=0",
            "UseUnicode=True",
            "UnicodeEnvironment=True"};
}

// Unlike the Oracle lines, these name the server in a HostName line of its own, apart from the
// database.
std::vector<std::string> informixLines(const std::string& host, const std::string& db,
                                       const std::string& user, const std::string& pw) {
    return {"DriverUnit=DBXInformix",
            "GetDriverFunc=getSQLDriverINFORMIX",
            "LibraryName=dbxinf.dll",
            "VendorLib=isqlb09a.dll",
            "HostName=" + host,
            "Database=" + db,
            "User_Name=" + user,
            "Password=" + pw,
            "MaxBlobSize=-1",
            "BlobSize=-1",
            "ErrorResourceFile=",
            "LocaleCode=0000",
            "IsolationLevel=ReadCommited",
            "Trim Char=False",
            "DelimIdent=True"};
}

// Takes no host, as for Oracle. The spelling "DataBase" here and "Database" in the Oracle and
// Informix lines are the same name to paramValue, which ignores letter case, so a ${DataBase}
// placeholder finds either.
std::vector<std::string> firebirdLines(const std::string& db, const std::string& user,
                                       const std::string& pw) {
    return {"BlobSize=-1",
            "CommitRetain=False",
            "LocaleCode=0000",
            "RoleName=RoleName",
            "UseUnicode=False",
            "DriverName=DevartInterBase",
            "DataBase=" + db,
            "User_Name=" + user,
            "Password=" + pw,
            "SQLDialect=3",
            "ErrorResourceFile=",
            "DevartInterBase TransIsolation=ReadCommited",
            "WaitOnLocks=True",
            "Charset=",
            "CharLength=1",
            "EnableBCD=True",
            "OptimizedNumerics=True",
            "LongStrings=True",
            "UseQuoteChar=False",
            "FetchAll=False"};
}

// Carries host and database in separate lines, as the Informix list does.
std::vector<std::string> sqlServerLines(const std::string& host, const std::string& db,
                                        const std::string& user, const std::string& pw) {
    return {"BlobSize=-1",
            "HostName=" + host,
            "DataBase=" + db,
            "User_Name=" + user,
            "Password=" + pw,
            "ErrorResourceFile=",
            "LocaleCode=0000",
            "MSSQL TransIsolation=ReadCommited",
            "OS Authentication=False"};
}

}  // namespace

// The letter must match whole and in upper case: "o" or "OR" gives false. It makes no call to
// close() and does not touch LoginPrompt. For "O" and "F" pHost is not used.
bool applyConnectionProfile(TSQLConnection& c, std::string_view pBanco, const std::string& pHost,
                            const std::string& pDataBase, const std::string& pUsuario,
                            const std::string& pSenha) {
    if (pBanco == "O") {
        setProperties(c, "DevartOracle", "OracleConnection", "getSQLDriverORA", "dbexpoda40.dll",
                      "oci.dll");
        c.Params = oracleLines(pDataBase, pUsuario, pSenha);
    } else if (pBanco == "I") {
        setProperties(c, "Informix", "InformixConnection", "getSQLDriverINFORMIX", "dbxinf.dll",
                      "isqlb09a.dll");
        c.Params = informixLines(pHost, pDataBase, pUsuario, pSenha);
    } else if (pBanco == "F") {
        // The driver name differs in letter case from the DriverName line in firebirdLines.
        // DriverMap upper-cases names before comparing, so both lead to the same entry.
        setProperties(c, "DevartInterbase", "FBConnection", "getSQLDriverInterBase",
                      "dbexpida40.dll", "fbclient.dll");
        c.Params = firebirdLines(pDataBase, pUsuario, pSenha);
    } else if (pBanco == "S") {
        setProperties(c, "DevartSQLServer", "Devart SQL Server", "getSQLDriverSQLServer",
                      "dbexpsda40.dll", "sqloledb.dll");
        c.Params = sqlServerLines(pHost, pDataBase, pUsuario, pSenha);
    } else {
        return false;
    }
    return true;
}

// Closes the connection before anything else, so that the settings change while no session is open
// under the old ones.
void applyStoredConnectionSettings(TSQLConnection& c) {
    c.close();
    setProperties(c, "DevartOracle", "Devart Oracle", "getSQLDriverORA", "dbexpoda40.dll",
                  "oci.dll");
    c.LoginPrompt = false;
    // Applying profile "O" afterwards keeps the driver and library names set here, but changes
    // ConnectionName and replaces this whole list, including lines such as FetchAll that
    // oracleLines does not have.
    c.Params = {"BlobSize=-1",
                "DataBase=TELURA",
                "DriverName=DevartOracle",
                "ErrorResourceFile=",
                "LocaleCode=0000",
                "Password=",
                "Oracle TransIsolation=ReadCommited",
                "RoleName=Normal",
                "User_Name=zrm",
                "LongStrings=True",
                "EnableBCD=True",
                "InternalName=",
                "UseQuoteChar=False",
                "FetchAll=False",
                "CharLength=0",
                "Charset="};
}

}  // namespace svcw
