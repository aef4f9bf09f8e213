// ConectaBanco and its four connection profiles, and the settings before the first profile.

#include <gtest/gtest.h>

#include <filesystem>

#include "ModuleFixture.h"
#include "TestDatabases.h"
#include "data/DatabaseError.h"
#include "recall/UComum.h"

namespace svcw::test {
namespace {

// One row of the profile table: what ConectaBanco is given as the letter, and what the connection
// must hold afterwards, whether or not it opened.
struct ProfileCase {
    const char* letter;
    // The comparisons are case-sensitive. For F this property is DevartInterbase while the
    // DriverName entry in lines is DevartInterBase, so the two spellings must stay different.
    const char* driverName;
    const char* connectionName;
    const char* getDriverFunc;
    const char* libraryName;
    const char* vendorLib;
    std::vector<std::string> lines;  // with host "H", database "D", user "U", password "p;w=x"
};

std::vector<ProfileCase> profiles() {
    return {
        {"O",
         "DevartOracle",
         "OracleConnection",
         "getSQLDriverORA",
         "dbexpoda40.dll",
         "oci.dll",
         {"DriverUnit=DBXDevartOracle",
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
          "Database=D",
          "User_Name=U",
          "Password=p;w=x",
          "MaxBlobSize=-1",
          "LocaleCode=0000",
          "Oracle TransIsolation=ReadCommited",
          "RoleName=Normal",
          "LongStrings=True",
          "EnableBCD=True",
          "UseQuoteChar=False",
          "CharLength=0",
          "UseUnicode=True",
          "UnicodeEnvironment=True"}},
        {"I",
         "Informix",
         "InformixConnection",
         "getSQLDriverINFORMIX",
         "dbxinf.dll",
         "isqlb09a.dll",
         {"DriverUnit=DBXInformix", "GetDriverFunc=getSQLDriverINFORMIX", "LibraryName=dbxinf.dll",
          "VendorLib=isqlb09a.dll", "HostName=H", "Database=D", "User_Name=U", "Password=p;w=x",
          "MaxBlobSize=-1", "BlobSize=-1", "ErrorResourceFile=", "LocaleCode=0000",
          "IsolationLevel=ReadCommited", "Trim Char=False", "DelimIdent=True"}},
        {"F",
         "DevartInterbase",
         "FBConnection",
         "getSQLDriverInterBase",
         "dbexpida40.dll",
         "fbclient.dll",
         {"BlobSize=-1",
          "CommitRetain=False",
          "LocaleCode=0000",
          "RoleName=RoleName",
          "UseUnicode=False",
          "DriverName=DevartInterBase",
          "DataBase=D",
          "User_Name=U",
          "Password=p;w=x",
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
          "FetchAll=False"}},
        {"S",
         "DevartSQLServer",
         "Devart SQL Server",
         "getSQLDriverSQLServer",
         "dbexpsda40.dll",
         "sqloledb.dll",
         {"BlobSize=-1", "HostName=H", "DataBase=D", "User_Name=U", "Password=p;w=x",
          "ErrorResourceFile=", "LocaleCode=0000", "MSSQL TransIsolation=ReadCommited",
          "OS Authentication=False"}},
    };
}

// The parameter list of a module on which no profile has been applied. It serves twice: as the
// expected starting state, and as proof that an unknown letter changed nothing. The order of the
// entries is part of the comparison.
const std::vector<std::string> kStoredLines = {"BlobSize=-1",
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

// Each test gets its own fixture, hence a fresh module and directory. Tests that need a certain
// drivers file call useDriversFile() before ConectaBanco, as the new module starts without the
// settings applied to the earlier one.
class DataModuleTest : public ::testing::Test {
  protected:
    ModuleFixture fx_;
    // Looks the connection up on each call, so that it follows the module when useDriversFile()
    // makes another. Don't keep the returned reference across that call.
    TSQLConnection& con() { return fx_.dm().connection(); }
    // The data module made again with drivers.conf at path.
    void useDriversFile(const std::string& path) { fx_.make(setting::kEndWeb.defaultValue, path); }
};

// Runs without any call to ConectaBanco, so these values come from constructing the module alone.
TEST_F(DataModuleTest, NewModuleHoldsTheStoredSettingsClosed) {
    EXPECT_FALSE(con().connected());
    EXPECT_EQ(con().ConnectionName, "Devart Oracle");
    EXPECT_EQ(con().DriverName, "DevartOracle");
    EXPECT_EQ(con().GetDriverFunc, "getSQLDriverORA");
    EXPECT_EQ(con().LibraryName, "dbexpoda40.dll");
    EXPECT_EQ(con().VendorLib, "oci.dll");
    EXPECT_FALSE(con().LoginPrompt);
    EXPECT_EQ(con().Params, kStoredLines);
    EXPECT_EQ(fx_.dm().pendingDataSet().name(), "sdsConsulta");
    EXPECT_EQ(fx_.dm().statementDataSet().name(), "sdsAux");
    EXPECT_EQ(fx_.dm().recallQuery().idEndWeb(), defaultRecallEndpoint());
}

// Goes through the profiles on one module, in table order, so each one is applied over what the
// one before it left.
TEST_F(DataModuleTest, EachLetterAppliesItsProfileInFull) {
    // Only the Firebird profile opens here (an embedded database); the others find no such
    // host or vendor driver. Either way the profile stays applied.
    TestDatabase firebird(Backend::FirebirdEmbedded, fx_.dir());
    // Nothing in this test creates that file.
    useDriversFile(fx_.dir().file("none.conf"));
    for (const ProfileCase& p : profiles()) {
        SCOPED_TRACE(p.letter);
        // Both flags are raised before each call, because the previous profile has already cleared
        // them; otherwise the checks below would pass even if this profile left them alone.
        con().LoginPrompt = true;
        con().LoadParamsOnConnect = true;
        const bool opens = std::string(p.letter) == "F";
        // The F case needs the path of a real database in order to open. The others keep the D
        // that their expected lines contain.
        const std::string db = opens ? firebird.database : "D";
        EXPECT_EQ(fx_.dm().ConectaBanco(p.letter, "H", db, "U", "p;w=x"), opens);
        EXPECT_EQ(con().connected(), opens);
        if (!opens) {
            // rfind with position 0 looks only at the start of the text, so a result of 0 means
            // that the message begins with this prefix.
            EXPECT_EQ(fx_.dm().errorMessage().rfind("Exception: ", 0), 0U)
                << fx_.dm().errorMessage();
            // The prefix is 11 characters long, so a longer message has some text of the driver's
            // or module's after it.
            EXPECT_GT(fx_.dm().errorMessage().size(), 11U);
        } else {
            EXPECT_EQ(fx_.dm().errorMessage(), "");
        }
        EXPECT_EQ(con().DriverName, p.driverName);
        EXPECT_EQ(con().ConnectionName, p.connectionName);
        EXPECT_EQ(con().GetDriverFunc, p.getDriverFunc);
        EXPECT_EQ(con().LibraryName, p.libraryName);
        EXPECT_EQ(con().VendorLib, p.vendorLib);
        EXPECT_FALSE(con().LoginPrompt);
        EXPECT_FALSE(con().LoadParamsOnConnect);
        std::vector<std::string> expected = p.lines;
        for (std::string& l : expected)
            if (l == "DataBase=D") l = "DataBase=" + db;
        // The whole list is replaced: nothing of the previous profile remains.
        EXPECT_EQ(con().Params, expected);
    }
}

// An unknown letter is no error in itself: ConectaBanco tries to open with whatever settings it
// already has, and its result tells whether that worked. Hence the same kind of call fails in the
// first half and succeeds in the second.
TEST_F(DataModuleTest, UnknownLetterKeepsTheEarlierSettings) {
    // Before any profile: the stored settings, which do not open here.
    for (const char* letter : {"o", "", "FIREBIRD", "X"}) {
        // The values show that the match is exact: a lower-case o is not O, and FIREBIRD is not
        // taken for F by its first letter.
        SCOPED_TRACE(letter);
        EXPECT_FALSE(fx_.dm().ConectaBanco(letter, "H", "D", "U", "P"));
        EXPECT_EQ(con().Params, kStoredLines);
        EXPECT_EQ(con().ConnectionName, "Devart Oracle");
        EXPECT_EQ(fx_.dm().errorMessage().rfind("Exception: ", 0), 0U);
    }
    // After a profile that opened: the same profile opens again.
    TestDatabase db(Backend::Sqlite, fx_.dir());
    // Makes a new module, so the F call below starts from the stored settings and not from the
    // failed attempts above.
    useDriversFile(db.driversFile);
    ASSERT_TRUE(fx_.dm().ConectaBanco("F", "", db.database, "U", "P")) << fx_.dm().errorMessage();
    // A copy, not a reference, so that the later comparison is with the list as it was before the
    // second call.
    const std::vector<std::string> applied = con().Params;
    // The other arguments are ignored along with the letter. Had they been stored, the list would
    // differ from applied and the database would be another one.
    EXPECT_TRUE(fx_.dm().ConectaBanco("f", "other", "other", "x", "y"));
    EXPECT_TRUE(con().connected());
    EXPECT_EQ(con().Params, applied);
    EXPECT_EQ(fx_.dm().errorMessage(), "");
}

TEST_F(DataModuleTest, SuccessClearsTheEarlierErrorAndAFailureLeavesTheNewSettingsClosed) {
    TestDatabase db(Backend::Sqlite, fx_.dir());
    useDriversFile(db.driversFile);
    // The folder is not there, and SQLite does not create missing folders, so the open fails.
    EXPECT_FALSE(fx_.dm().ConectaBanco("F", "", fx_.dir().file("no/such.db"), "U", "P"));
    EXPECT_NE(fx_.dm().errorMessage(), "");
    EXPECT_TRUE(fx_.dm().ConectaBanco("F", "", db.database, "U", "P"));
    EXPECT_EQ(fx_.dm().errorMessage(), "");
    EXPECT_TRUE(con().connected());
    // A second call closes, reconfigures and opens again; on failure it stays closed with the
    // settings it applied, so that the next dataset tries them again.
    EXPECT_FALSE(fx_.dm().ConectaBanco("S", "127.0.0.1", "dms", "sa", "pw"));
    // The connection was open just before, so this shows that a failed call does not fall back to
    // the earlier database.
    EXPECT_FALSE(con().connected());
    EXPECT_EQ(con().DriverName, "DevartSQLServer");
}

// ConectaBanco is called only once here. The later cycles have to open the connection themselves
// from the settings that the failed call left behind.
TEST_F(DataModuleTest, FailedConnectionAtStartIsTriedAgainByTheNextCycle) {
    TestDatabase db(Backend::Sqlite, fx_.dir());
    useDriversFile(db.driversFile);
    // Only the path is built now. The folder must stay absent until both failures have been seen.
    const std::filesystem::path late = fx_.dir().path() / "late";
    const std::string path = (late / "recall.db").string();
    EXPECT_FALSE(fx_.dm().ConectaBanco("F", "", path, "U", "P"));
    EXPECT_THROW(fx_.dm().ConsultaRecall(), EDatabaseError);  // still not there
    // The database appears: the next cycle opens the connection with the same settings.
    std::filesystem::create_directories(late);
    // The folder has to exist first, as copy_file does not create it. The copy brings the table
    // along but no requests, since none were added.
    std::filesystem::copy_file(db.database, path);
    fx_.dm().ConsultaRecall();
    EXPECT_TRUE(con().connected());
    // Reaching this last message means that the cycle read the table and found nothing pending,
    // not merely that the connection opened.
    EXPECT_EQ(fx_.logMessages().back(), "Nenhuma Consulta pendente encontrada");
}

TEST_F(DataModuleTest, SqlServerProfileAgainstAClosedPortFails) {
    // Nothing listens on the SQL Server port here; an empty host is still a line of its own.
    EXPECT_FALSE(fx_.dm().ConectaBanco("S", "127.0.0.1", "dms", "sa", "secret"));
    EXPECT_EQ(fx_.dm().errorMessage().rfind("Exception: ", 0), 0U) << fx_.dm().errorMessage();
    // The password passed above must not show up in the error text.
    EXPECT_EQ(fx_.dm().errorMessage().find("secret"), std::string::npos);
    EXPECT_FALSE(fx_.dm().ConectaBanco("S", "", "dms", "sa", "secret"));
    // HostName is the second entry of the S list, after BlobSize. The list is checked after a
    // failed call, so the settings are applied even when the open fails; at() throws if the list
    // is shorter than expected.
    EXPECT_EQ(con().Params.at(1), "HostName=");
}

}  // namespace
}  // namespace svcw::test
