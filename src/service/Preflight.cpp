#include "service/Preflight.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "config/RegStorage.h"
#include "data/DatabasePort.h"
#include "data/DriverMap.h"
#include "data/SqlDataSet.h"
#include "data/udmSvTavro.h"
#include "service/HealthReporting.h"
#include "service/HealthTexts.h"
#include "service/USvcWSTavro.h"
#include "util/SettingsCatalogue.h"
#include "util/Text.h"
#include "util/UFuncoes.h"

namespace svcw {
namespace {

using std::chrono::system_clock;

// The columns the recall cycle uses: those of INT_CHAMADA_RECALL in the pending select and the
// update of the flag, those of INT_RECALL_VEICULO in the delete and the two inserts.
const std::vector<std::string> kRequestTableColumns = {"NUMERO_DN", "CHAVE_ACESSO", "NUM_OPCAO",
                                                       "CHASSI", "STATUS_CONSISTENCIA"};
const std::vector<std::string> kRecallTableColumns = {"CHASSI", "CAMPANHA", "DESCR_CAMPANHA",
                                                      "STATUS"};

// A password shorter than this is not masked in error texts: it would garble them.
constexpr std::size_t kShortestMaskedPassword = 4;

std::string join(const std::vector<std::string>& items, const std::string& separator = ", ") {
    std::string s;
    for (const auto& item : items) s += (s.empty() ? "" : separator) + item;
    return s;
}

// One line per check; remembers whether any failed.
class Report {
  public:
    Report(std::ostream& out, std::string password) : out_(out), password_(std::move(password)) {}

    void ok(const std::string& check, const std::string& detail = {}) {
        out_ << check << ": OK" << (detail.empty() ? "" : " - " + mask(detail)) << '\n';
    }
    void failed(const std::string& check, const std::string& error) {
        failed_ = true;
        out_ << check << ": FAILED - " << mask(error) << '\n';
    }
    // A finding worth the administrator's attention that does not fail the check.
    void warn(const std::string& check, const std::string& text) {
        out_ << check << ": WARNING - " << mask(text) << '\n';
    }
    // A check that cannot run because an earlier one failed.
    void skipped(const std::string& check, const std::string& reason) {
        out_ << check << ": SKIPPED - " << reason << '\n';
    }
    void info(const std::string& line) { out_ << line << '\n'; }
    bool failed() const { return failed_; }

  private:
    // A driver that quotes its connection string in an error must not show the password.
    std::string mask(std::string text) const {
        if (password_.size() < kShortestMaskedPassword) return text;
        for (auto at = text.find(password_); at != std::string::npos;
             at = text.find(password_, at + 4)) {
            text.replace(at, password_.size(), "****");
        }
        return text;
    }

    std::ostream& out_;
    std::string password_;
    bool failed_ = false;
};

// A UTF-8 path as the file system takes it (a narrow path is the ANSI code page on Windows).
std::filesystem::path utf8Path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool readableNonEmpty(const std::string& path) {
    std::ifstream in(utf8Path(path), std::ios::binary);
    return in && in.peek() != std::ifstream::traits_type::eof();
}

// A password stored protected that does not open on this machine reads as empty, so the
// service would log in without it: say so instead of leaving it to the database's refusal.
std::optional<std::string> passwordProblem(const RegistryPorts* ports) {
    if (ports == nullptr || !ports->keys || !ports->secrets) return std::nullopt;
    const TRegStorage raw(std::string(kSettingsKey), *ports);
    const auto value = raw.readValue(kSenhaValueName);
    if (!value || value->type != regtype::Binary || ports->secrets->unprotect(value->data)) {
        return std::nullopt;
    }
    return "Senha does not open on this machine (protected on another machine, or "
           "damaged): enter it again with /INSTALL";
}

// Where the service would write its log: the folder must be there (the service never creates
// it) and the log file, when there, must not be read-only. Nothing is created or opened for
// writing.
std::optional<std::string> logProblem(const ServiceSettings& c) {
    if (!c.LogAtivo) return std::nullopt;
    if (countUtf8Characters(c.DirLog) > kMaxLogPathChars) {
        return "the log path " + c.DirLog + " is longer than " + std::to_string(kMaxLogPathChars) +
               " characters (the service would not start)";
    }
    namespace fs = std::filesystem;
    std::string folder = c.DirLog;
    if (folder.ends_with(kLogFileName))
        folder.erase(folder.size() - std::string(kLogFileName).size());
    std::error_code ec;
    const fs::file_status folderStatus = fs::status(utf8Path(folder.empty() ? "." : folder), ec);
    if (!fs::exists(folderStatus)) {
        return "DirLog " + folder + ": no such folder (the service does not create it)";
    }
    if (!fs::is_directory(folderStatus)) return "DirLog " + folder + ": not a folder";
    const fs::file_status fileStatus = fs::status(utf8Path(c.DirLog), ec);
    if (fs::exists(fileStatus)) {
        if (!fs::is_regular_file(fileStatus)) return "the log file " + c.DirLog + " is not a file";
        const auto writable =
            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if ((fileStatus.permissions() & writable) == fs::perms::none) {
            return "the log file " + c.DirLog + " is read-only";
        }
    }
    return std::nullopt;
}

// One line of the settings shown: the name as the settings key has it, and the value.
std::string settingLine(const char* name, const std::string& value) {
    std::string line = std::string("  ") + name;
    constexpr std::size_t kNameColumn = 2 + 16;
    if (line.size() < kNameColumn) line.append(kNameColumn - line.size(), ' ');
    return line + " = " + value;
}

void showSettings(Report& report, const ServiceSettings& c, const std::string& endWeb,
                  const RecallTransportSettings& transport) {
    report.info(settingLine(setting::kBanco.name, c.Banco));
    report.info(settingLine("Host", c.Host));
    report.info(settingLine(setting::kDatabase.name, c.Database));
    report.info(settingLine(setting::kUsuario.name, c.Usuario));
    report.info(settingLine(setting::kSenha.name, c.Senha.empty() ? "(empty)" : "(set)"));
    std::string logFolder = c.DirLog;
    if (logFolder.ends_with(kLogFileName)) {
        logFolder.erase(logFolder.size() - std::string(kLogFileName).size());
    }
    report.info(settingLine(setting::kDirLog.name, logFolder));
    report.info(settingLine(setting::kLogAtivo.name, c.LogAtivo ? "TRUE" : "FALSE"));
    report.info(settingLine(setting::kEndWeb.name, endWeb));
    report.info(
        settingLine(setting::kCAFile.name, transport.caFile.empty() ? "(none)" : transport.caFile));
    report.info(settingLine(setting::kConnectTimeoutMs.name,
                            std::to_string(transport.connectTimeout.count())));
    report.info(
        settingLine(setting::kStallTimeoutMs.name, std::to_string(transport.stallTimeout.count())));
}

// The health settings as the service start reads them.
void showHealthSettings(Report& report, const HealthSettings& health) {
    report.info(
        settingLine(setting::kAlertAfterSec.name, std::to_string(health.alertAfter.count())));
    report.info(settingLine(setting::kMetricsDir.name, health.metricsDir.empty()
                                                           ? "(none: no metrics file)"
                                                           : health.metricsDir));
}

// An AlertAfterSec that gave the default, and whether the metrics folder takes the file.
void checkHealthSettings(Report& report, const HealthSettings& health, const std::string& complaint,
                         FolderWriter* folders) {
    if (!complaint.empty()) report.warn(setting::kAlertAfterSec.name, complaint);
    if (health.metricsDir.empty() || folders == nullptr) return;
    const std::string why = folders->whyNotWritable(health.metricsDir);
    if (why.empty()) {
        report.ok("metrics folder", health.metricsDir + " exists and the service can write " +
                                        kMetricsFileName + " there");
    } else {
        report.failed("metrics folder", why);
    }
}

// The settings the service would run with but cannot work with.
std::vector<std::string> settingsProblems(SettingsReader& settings, const ServiceSettings& c,
                                          const std::string& endWeb,
                                          const RecallTransportSettings& transport,
                                          const RegistryPorts* registry) {
    std::vector<std::string> problems;
    // The connection is chosen by the first letter of the kind.
    const std::string_view kind = firstUtf8Character(c.Banco);
    std::vector<std::string> kinds;
    bool known = false;
    for (std::string_view k : setting::kBancoKinds) {
        kinds.emplace_back(k);
        known = known || k.substr(0, 1) == kind;
    }
    if (!known) {
        problems.push_back("Banco \"" + c.Banco + "\" is none of " + join(kinds));
    }
    if (settings.ReadString(setting::kEndWeb.name, "").empty()) {
        problems.push_back("EndWeb is not set (the default names a placeholder host)");
    } else if (!startsWithIgnoreCase(endWeb, "http://") &&
               !startsWithIgnoreCase(endWeb, "https://")) {
        problems.push_back("Invalid url '" + endWeb +
                           "' - only supports 'http' and 'https' schemes");
    }
    if (!transport.caFile.empty() && !readableNonEmpty(transport.caFile)) {
        problems.push_back("reading the CA file: " + transport.caFile +
                           ": missing, unreadable or empty");
    }
    if (auto problem = passwordProblem(registry)) problems.push_back(*problem);
    if (auto problem = logProblem(c)) problems.push_back(*problem);
    return problems;
}

// Runs a select that returns no row; the database's error text when it fails.
std::optional<std::string> selectNothing(TdmSvTavro& dm, const std::string& sql) {
    TSQLDataSet ds("sdsVerifica", dm.connection());
    try {
        ds.CommandText = sql;
        ds.open();
        ds.close();
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

// True when the table and its columns are there.
bool checkTable(Report& report, TdmSvTavro& dm, const std::string& table,
                const std::vector<std::string>& columns) {
    const std::string check = "table " + table;
    if (auto error = selectNothing(dm, "select * from " + table + " where 1 = 0")) {
        report.failed(check, *error);
        return false;
    }
    auto error = selectNothing(dm, "select " + join(columns) + " from " + table + " where 1 = 0");
    if (!error) {
        report.ok(check, "columns " + join(columns));
        return true;
    }
    // Name every missing column, not just the first one the database mentions.
    std::vector<std::string> missing;
    for (const auto& column : columns) {
        if (selectNothing(dm, "select " + column + " from " + table + " where 1 = 0")) {
            missing.push_back(column);
        }
    }
    report.failed(check, (missing.empty() ? "" : "missing " + join(missing) + ": ") + *error);
    return false;
}

void countPending(Report& report, TdmSvTavro& dm) {
    const std::string check = "pending requests";
    TSQLDataSet ds("sdsVerifica", dm.connection());
    try {
        ds.CommandText =
            std::string("select count(*) as PENDENTES from INT_CHAMADA_RECALL where ") +
            kPendingCondition;
        ds.open();
        std::string count = ds.hasRows() ? ds.fieldAsString("PENDENTES") : "0";
        ds.close();
        report.ok(check, count);
    } catch (const std::exception& e) {
        report.failed(check, e.what());
    }
}

// The driver name a connection string begins with (DRIVER={name}), or "".
std::string connectDriver(const std::string& connect) {
    if (toUpperAscii(connect.substr(0, 8)) != "DRIVER={") return {};
    const std::size_t close = connect.find('}', 8);
    return close == std::string::npos ? std::string() : connect.substr(8, close - 8);
}

// Which ODBC driver the connection took and why, what else was seen, a matching driver that
// only 32-bit programs can load, and what the newest SQL Server driver does by default.
void reportOdbcDriver(Report& report, DatabaseDriver& driver,
                      const std::optional<ConnectionPlan>& plan) {
    const std::string check = "ODBC driver";
    // Without a plan the connection check has said what is wrong with the driver map.
    if (!plan || !plan->entry || plan->entry->backend != "odbc") return;
    try {
        const DriverEntry& entry = *plan->entry;
        const std::string used = connectDriver(plan->target.connectString);
        if (!entry.odbcDrivers.empty()) {
            const OdbcDriverChoice choice = DriverMap::chooseOdbcDriver(entry, plan->installed);
            if (choice.chosen.empty()) {
                report.info("  none of " + join(entry.odbcDrivers, "; ") +
                            " is installed for this program; trying " + used);
            } else {
                std::vector<std::string> others;
                for (const std::string& n : choice.matching)
                    if (n != choice.chosen) others.push_back(n);
                report.info("  ODBC driver " + choice.chosen + " (the first installed of " +
                            join(entry.odbcDrivers, "; ") + ")" +
                            (others.empty() ? "" : "; also installed: " + join(others, "; ")));
            }
            for (const std::string& only32 : driver.odbcDrivers32BitOnly()) {
                for (const std::string& pattern : entry.odbcDrivers) {
                    if (!odbcDriverNameMatches(pattern, only32)) continue;
                    report.warn(check, only32 +
                                           " is installed for 32-bit programs only, which this "
                                           "64-bit program cannot load: install its 64-bit "
                                           "version");
                    break;
                }
            }
        }
        const std::string connect = toUpperAscii(plan->target.connectString);
        if (odbcDriverNameMatches("ODBC Driver 18 for SQL Server", used) &&
            connect.find("ENCRYPT=") == std::string::npos &&
            connect.find("TRUSTSERVERCERTIFICATE=") == std::string::npos) {
            report.warn(check, used +
                                   " encrypts the connection and checks the server's certificate "
                                   "by default: a server whose certificate this machine does not "
                                   "trust is refused (give the server a trusted certificate, or "
                                   "set Encrypt or TrustServerCertificate in drivers.conf)");
        }
    } catch (const std::exception&) {
        // The driver lists are the platform's; a failure to read them adds nothing here.
    }
}

void checkDatabase(Report& report, TdmSvTavro& dm, DatabaseDriver& driver,
                   const ServiceSettings& c) {
    const std::string check = "database connection";
    const char* const tables[] = {"table INT_CHAMADA_RECALL", "table INT_RECALL_VEICULO",
                                  "pending requests"};
    // The start's own connect: the same profile, driver map and drivers.conf.
    const DatabaseOutcome outcome = dm.connectDatabase(std::string(firstUtf8Character(c.Banco)),
                                                       c.Host, c.Database, c.Usuario, c.Senha);
    if (!outcome.connected) {
        report.failed(check, outcome.error);
        reportOdbcDriver(report, driver, outcome.plan);
        for (const char* skipped : tables) report.skipped(skipped, "no database connection");
        return;
    }
    report.ok(check, outcome.plan->driverName);
    reportOdbcDriver(report, driver, outcome.plan);
    const bool requests = checkTable(report, dm, "INT_CHAMADA_RECALL", kRequestTableColumns);
    checkTable(report, dm, "INT_RECALL_VEICULO", kRecallTableColumns);
    if (requests) {
        countPending(report, dm);
    } else {
        report.skipped("pending requests", "INT_CHAMADA_RECALL is not usable");
    }
    dm.closeConnection();
}

std::string formatDate(system_clock::time_point t) {
    const std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(t)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
    return text;
}

std::string describeCertificate(const PeerCertificate& cert, system_clock::time_point now) {
    std::string text = "subject \"" + cert.subject + "\", issuer \"" + cert.issuer + "\", ";
    if (!cert.notAfter) return text + "expiry date unreadable";
    // Whole days, rounded down either way: a certificate with hours left has 0 days to expiry,
    // one that ended hours ago expired 0 days ago.
    if (*cert.notAfter >= now) {
        const auto days = std::chrono::floor<std::chrono::days>(*cert.notAfter - now).count();
        return text + "expires " + formatDate(*cert.notAfter) + " (in " + std::to_string(days) +
               " days)";
    }
    const auto days = std::chrono::floor<std::chrono::days>(now - *cert.notAfter).count();
    return text + "expired " + formatDate(*cert.notAfter) + " (" + std::to_string(days) +
           " days ago)";
}

void checkEndpoint(Report& report, EndpointProbe& probe, const std::string& endWeb,
                   const RecallTransportSettings& transport, system_clock::time_point now) {
    const ResolveOutcome name = probe.resolve(endWeb);
    const std::string connectCheck = "connect " + name.host + ":" + name.port;
    if (!name.error.empty()) {
        report.failed("resolve " + name.host, name.error);
        report.skipped(connectCheck, "name not resolved");
        report.skipped("TLS handshake", "not connected");
        report.skipped("certificate", "not connected");
        return;
    }
    report.ok("resolve " + name.host, join(name.addresses));

    const ConnectOutcome link = probe.connect(endWeb, transport);
    if (!link.connected) {
        report.failed(connectCheck, link.error);
        report.skipped("TLS handshake", "not connected");
        report.skipped("certificate", "not connected");
        return;
    }
    report.ok(connectCheck, link.address);
    if (!link.tls) {
        report.ok("TLS handshake", "not used: EndWeb is plain http");
        report.ok("certificate", "none: EndWeb is plain http");
        return;
    }
    if (!link.handshake) {
        report.failed("TLS handshake", link.error);
        report.skipped("certificate", "no TLS handshake");
        return;
    }
    report.ok("TLS handshake");
    const std::string described =
        link.certificate ? describeCertificate(*link.certificate, now) : "certificate unreadable";
    if (link.verified) {
        report.ok("certificate", described);
    } else {
        report.failed("certificate", link.error + " (" + described + ")");
    }
}

}  // namespace

int runPreflight(PreflightContext& context, std::ostream& out) {
    // The service start's own reading of the settings, in one value.
    ServiceSettings c;
    readServiceSettings(context.settings, c);
    const std::string& endWeb = c.recall.endWeb;
    const RecallTransportSettings& transport = c.recall.transport;

    Report report(out, c.Senha);
    report.info("settings from " + context.settingsSource + ":");
    showSettings(report, c, endWeb, transport);
    report.info(settingLine(setting::kMaxInFlight.name, std::to_string(c.recall.maxInFlight)));
    showHealthSettings(report, c.health);
    const auto problems =
        settingsProblems(context.settings, c, endWeb, transport, context.registry);
    if (problems.empty()) {
        report.ok("settings");
    } else {
        report.failed("settings", join(problems, "; "));
    }
    if (c.LogAtivo && context.logFolderWriters) {
        std::string folder = c.DirLog;
        if (folder.ends_with(kLogFileName)) folder.erase(folder.size() - std::strlen(kLogFileName));
        std::error_code ec;
        if (std::filesystem::is_directory(utf8Path(folder), ec)) {
            if (auto writers = context.logFolderWriters(folder)) {
                report.warn("log folder", folder +
                                              " may be written by users who are not "
                                              "administrators (" +
                                              *writers +
                                              "): a link planted under the log's name is "
                                              "refused and its lines lost; restrict the folder "
                                              "to SYSTEM and Administrators");
            }
        }
    }

    checkHealthSettings(report, c.health, c.healthComplaint, context.folders);
    if (c.maxInFlightProblem) report.warn(setting::kMaxInFlight.name, *c.maxInFlightProblem);

    // A data module made as the start makes it, for the database check; it writes no log line.
    SteadyMonotonicClock clock;
    ActivityLog log(context.adapters.log, c.DirLog, false);
    TdmSvTavro dm(context.adapters.database, log, context.adapters.http, clock,
                  dataModuleSettings(c));
    checkDatabase(report, dm, context.adapters.database, c);

    if (!startsWithIgnoreCase(endWeb, "http://") && !startsWithIgnoreCase(endWeb, "https://")) {
        for (const char* check : {"resolve", "connect", "TLS handshake", "certificate"}) {
            report.skipped(check, "EndWeb is not an http or https URL");
        }
    } else {
        checkEndpoint(report, context.probe, endWeb, transport, context.now);
    }
    return report.failed() ? 1 : 0;
}

}  // namespace svcw
