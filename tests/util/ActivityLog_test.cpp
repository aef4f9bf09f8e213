/*
 * Runs the activity log over real files in a temporary folder, with the clock and locale fixed so
 * that each expected byte is known. Some tests go in through TdmSvTavro's GravaMensagemLog, which
 * covers the switch and the date and time prefix; the others append a bare line through
 * RollingLogFile, which covers code page, path length, refused files and roll-over. Roll-over
 * names come from the clock, so tests move clockValue between lines to choose them. The last test
 * leaves the fixture aside and checks the POSIX locale alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <filesystem>

#include "NoDatabase.h"
#include "TestSupport.h"
#include "UnusedHttpConnector.h"
#include "data/udmSvTavro.h"
#include "platform/posix/system/PosixPlatform.h"
#include "util/ActivityLog.h"

namespace svcw::test {
namespace {

namespace fs = std::filesystem;
using test::FakeClock;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Fixed, locale-independent date and time texts so the tests do not depend on the machine.
class FixedLocale final : public Locale {
  public:
    // Not const, so a test can choose another code page before it writes; the conversion reads it
    // at each call.
    std::string codeset = "UTF-8";
    std::string shortDate(const LocalDateTime& t) const override {
        char s[16];
        std::snprintf(s, sizeof s, "%02d/%02d/%04d", t.day, t.month, t.year);
        return s;
    }
    std::string longTime(const LocalDateTime& t) const override {
        char s[16];
        std::snprintf(s, sizeof s, "%02d:%02d:%02d", t.hour, t.minute, t.second);
        return s;
    }
    std::string toCodePage(std::string_view utf8) const override {
        return posix::convertFromUtf8(utf8, codeset);
    }
};

// The order of the fields matters: dir is made before logPath, which is built from it, and the
// clock, locale and files before ports, which is made over them.
class ActivityLog : public ::testing::Test {
  protected:
    // Finds the files a roll-over left behind: names that begin with "Log", other than the live
    // log itself, which begins the same way.
    std::vector<fs::path> rolledFiles() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("Log", 0) == 0 &&
                e.path().filename() != "LogSrvWSTavro.txt")
                out.push_back(e.path());
        return out;
    }

    TempDir dir;
    FakeClock clockValue;
    FixedLocale localeValue;
    posix::PosixLogFileSystem files;
    LogPorts ports{clockValue, localeValue, files};
    test::NoDatabase noDatabase;
    std::string logPath = dir.file("LogSrvWSTavro.txt");
    test::UnusedHttpConnector http;
    SteadyMonotonicClock steady;

    // The log file's writer alone: the line as it stands.
    void write(const std::string& path, const std::string& line) {
        // Goes round the switch and the date prefix, so the sizes a test computes are those of its
        // own line plus CR LF.
        RollingLogFile(ports, path).append({line});
    }
    // The activity log of a start with the log file logPath and the switch on or off.
    svcw::ActivityLog logOf(bool on) { return svcw::ActivityLog(LogOutlets{ports}, logPath, on); }
};

TEST_F(ActivityLog, SwitchOffTouchesNoFile) {
    svcw::ActivityLog log = logOf(false);
    TdmSvTavro dm(noDatabase, log, http, steady);
    dm.GravaMensagemLog("Serviço Parado");
    EXPECT_FALSE(fs::exists(logPath));
}

TEST_F(ActivityLog, EntriesCarryDateTimeAndEndInCrLf) {
    svcw::ActivityLog log = logOf(true);
    TdmSvTavro dm(noDatabase, log, http, steady);
    dm.GravaMensagemLog("Serviço Parado");
    EXPECT_EQ(readFile(logPath), "23/02/2024 15:30:12: Serviço Parado\r\n");

    // Inner and trailing line breaks are written as they stand.
    dm.GravaMensagemLog("a\r\nb\r\n");
    EXPECT_EQ(readFile(logPath),
              "23/02/2024 15:30:12: Serviço Parado\r\n23/02/2024 15:30:12: a\r\nb\r\n\r\n");
}

TEST_F(ActivityLog, ExactMidnightShowsTheDateAlone) {
    svcw::ActivityLog log = logOf(true);
    TdmSvTavro dm(noDatabase, log, http, steady);
    // The time is dropped only when every part of it is zero: one millisecond later the entry
    // shows 00:00:00, though the printed time has no milliseconds.
    clockValue.value = {2024, 2, 23, 0, 0, 0, 0};
    dm.GravaMensagemLog("meia-noite");
    clockValue.value = {2024, 2, 23, 0, 0, 0, 1};
    dm.GravaMensagemLog("depois");
    EXPECT_EQ(readFile(logPath), "23/02/2024: meia-noite\r\n23/02/2024 00:00:00: depois\r\n");
}

TEST_F(ActivityLog, CharactersOutsideTheCodePageGetBestFitOrQuestionMark) {
    localeValue.codeset = "ISO-8859-1";
    write(logPath, "ação € 日");
    // In Latin-1, ç and ã have a byte each (E7 and E3), the euro sign is spelled out as EUR, and
    // the ideograph, with nothing close to it, becomes "?".
    EXPECT_EQ(readFile(logPath), "a\xE7\xE3o EUR ?\r\n");
}

TEST_F(ActivityLog, MissingFolderLosesTheLineQuietly) {
    std::string path = dir.file("gone/LogSrvWSTavro.txt");
    EXPECT_NO_THROW(write(path, "perdida"));
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
}

TEST_F(ActivityLog, ReadOnlyFileLosesTheLineQuietly) {
    writeFile(logPath, "antes\r\n");
    ::chmod(logPath.c_str(), 0444);
    EXPECT_NO_THROW(write(logPath, "perdida"));
    EXPECT_EQ(readFile(logPath), "antes\r\n");
}

TEST_F(ActivityLog, SecondWriterLosesItsLineWhileTheFileIsHeld) {
    posix::PosixLogFileSystem other;
    // The handle stays open across the next write, which is what makes that line get lost. Only
    // after held.reset() can the fixture's writer open the file again.
    auto held = other.openForAppend(logPath);
    ASSERT_TRUE(held);
    write(logPath, "perdida");
    held->write("dono\r\n", 6);
    held.reset();
    EXPECT_EQ(readFile(logPath), "dono\r\n");
    write(logPath, "depois");
    EXPECT_EQ(readFile(logPath), "dono\r\ndepois\r\n");
}

TEST_F(ActivityLog, PathLongerThanTheLimitIsRaised) {
    // Fill the path up to exactly 259 and 260 characters inside the temp folder.
    std::string base = dir.path().string() + "/";
    // Pads one file name with "x" until the whole path has the wanted length: with a base of 30
    // characters, 259 takes 229 of them.
    auto pathOf = [&](std::size_t total) { return base + std::string(total - base.size(), 'x'); };
    std::string ok = pathOf(259);
    std::string tooLong = pathOf(260);
    // File systems commonly limit one name to 255 bytes. With a very short base the name would
    // break that limit first, and the test would no longer measure the path's length.
    if (fs::path(ok).filename().string().size() > 255) GTEST_SKIP() << "temp folder path too short";

    EXPECT_NO_THROW(write(ok, "cabe"));
    EXPECT_EQ(readFile(ok), "cabe\r\n");
    try {
        write(tooLong, "nao cabe");
        FAIL() << "no error raised";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.errorCode(), 3);
    }
    EXPECT_FALSE(fs::exists(tooLong));
}

// One boundary of the roll-over: the file's size before, the size of one appended line, and
// whether the file is then renamed.
struct RollCase {
    const char* name;
    std::size_t before;    // bytes already in the file
    std::size_t lineSize;  // bytes of the appended line, CR LF included
    bool rolls;
};

// Found by GoogleTest through the argument's type, so a failure shows the case's name and not the
// raw bytes of the struct.
void PrintTo(const RollCase& c, std::ostream* os) {
    *os << c.name;
}

class ActivityLogRollOver : public ActivityLog, public ::testing::WithParamInterface<RollCase> {};

// The cases fit a count of whole 128-byte blocks that leaves out the last, partly filled buffer.
// 499968 bytes are 3906 blocks: 127 more add none, while 128 fill the buffer and make 3907, which
// rolls. 500096 bytes are already 3907 blocks, so a short line rolls. 500095 bytes are still 3906,
// so a 2-byte line does not roll although the file ends at 500097.
TEST_P(ActivityLogRollOver, MeasuresWholeBlocksBeforeTheLastBuffer) {
    const RollCase& c = GetParam();
    writeFile(logPath, std::string(c.before, 'a'));
    // The writer adds CR LF itself, so two bytes are taken off. A lineSize of 2 is an empty line,
    // and less would wrap round.
    std::string line(c.lineSize - 2, 'b');
    write(logPath, line);

    auto rolled = rolledFiles();
    if (!c.rolls) {
        EXPECT_TRUE(rolled.empty());
        EXPECT_EQ(fs::file_size(logPath), c.before + c.lineSize);
        return;
    }
    ASSERT_EQ(rolled.size(), 1u);
    // Date, time and milliseconds of the fake clock run together, the milliseconds padded to three
    // digits: 45 gives 045.
    EXPECT_EQ(rolled[0].filename(), "Log20240223153012045.txt");
    EXPECT_FALSE(fs::exists(logPath));
    std::string moved = readFile(rolled[0]);
    EXPECT_EQ(moved.size(), c.before + c.lineSize);
    // The line that crosses the limit is written before the rename, so it ends the moved file and
    // does not start the next one.
    EXPECT_EQ(moved.substr(moved.size() - c.lineSize), line + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ActivityLogRollOver,
                         ::testing::Values(RollCase{"ShortLineAfter3906Blocks", 499968, 127, false},
                                           RollCase{"FullBufferAfter3906Blocks", 499968, 128, true},
                                           RollCase{"ShortLineAfter500096Bytes", 500096, 10, true},
                                           RollCase{"ShortLineJustUnder", 500095, 2, false},
                                           RollCase{"EmptyFile", 0, 2, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ActivityLog, RollOverInTheSameMillisecondIsRetriedAfterALaterLine) {
    writeFile(logPath, std::string(500096, 'a'));
    write(logPath, "primeira");
    ASSERT_EQ(rolledFiles().size(), 1u);

    // A new file past the limit, rolled over in the same millisecond: the name is taken.
    writeFile(logPath, std::string(500096, 'c'));
    write(logPath, "segunda");
    EXPECT_EQ(rolledFiles().size(), 1u);
    // The taken name is not overwritten and the line is not lost: the log stays in place and grows
    // by "segunda" and CR LF, 9 bytes.
    EXPECT_EQ(fs::file_size(logPath), 500096u + 9);

    // One millisecond later the name ends in 046 and is free, so the next line brings the
    // postponed roll-over.
    clockValue.value.millisecond += 1;
    write(logPath, "terceira");
    EXPECT_EQ(rolledFiles().size(), 2u);
    EXPECT_FALSE(fs::exists(logPath));
    std::string moved = readFile(dir.path() / "Log20240223153012046.txt");
    // 19 bytes are the last two lines: 9 for "segunda" and 10 for "terceira", each with its CR LF.
    EXPECT_EQ(moved.substr(moved.size() - 19), "segunda\r\nterceira\r\n");

    // The next line starts a fresh file under the log's own name.
    write(logPath, "nova");
    EXPECT_EQ(readFile(logPath), "nova\r\n");
}

TEST(PosixLocale, CLocaleIsTakenAsUtf8AndFormatsDateAndTime) {
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"C", "POSIX"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(std::setlocale(LC_ALL, name), nullptr);
        posix::PosixLocale loc;  // reads the codeset of the process locale
        LocalDateTime t{2024, 2, 23, 15, 30, 12, 45};
        EXPECT_EQ(loc.shortDate(t), "02/23/24");
        EXPECT_EQ(loc.longTime(t), "15:30:12");
        // The C locale's own codeset is plain ASCII, which would lose the accents. Taken as UTF-8,
        // the two-byte ç and ã below pass unchanged.
        EXPECT_EQ(loc.codeset(), "UTF-8");
        EXPECT_EQ(loc.toCodePage("Requisi\xc3\xa7\xc3\xa3o"), "Requisi\xc3\xa7\xc3\xa3o");
        std::setlocale(LC_ALL, saved.c_str());
    }
}

}  // namespace
}  // namespace svcw::test
