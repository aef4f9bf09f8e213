// Writes against the real file system: errors where the folder cannot be written, two
// processes writing at once, and writers killed in the middle of a write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RegistryFixture.h"

namespace svcw {
namespace {

using test::readFile;

constexpr uid_t kNobody = 65534;

// Runs fn in a child process without root's right to write anywhere (as nobody when the tests
// run as root); returns the text of the ERegistryError it raised, or "" when it raised none.
std::string writeErrorUnprivileged(const std::function<void()>& fn) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
        std::string text;
        try {
            fn();
        } catch (const ERegistryError& e) {
            text = e.what();
        } catch (...) {
            text = "other exception";
        }
        const auto written = ::write(fds[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return out;
}

class Writes : public ::testing::Test, public test::RegistryFixture {
  protected:
    void SetUp() override {
        // The child of writeErrorUnprivileged must reach the folder.
        std::filesystem::permissions(tmp.path(), std::filesystem::perms(0755));
    }
};

TEST_F(Writes, FolderThatCannotBeCreatedGivesUnableToCreateKey) {
    test::writeFile(tmp.path() / "plain-file", "x");
    TRegStorage storage(std::string(kSettingsKey),
                        posix::makePosixRegistryPorts(tmp.path() / "plain-file" / "cfg"));
    try {
        storage.WriteString("Banco", "ORACLE");
        FAIL() << "no error";
    } catch (const ERegistryError& e) {
        EXPECT_STREQ(e.what(), "Unable to create key 'Software\\ZRM\\WSTavro'");
        EXPECT_NE(e.reason().find("create folder"), std::string::npos) << e.reason();
    }
}

TEST_F(Writes, ReadOnlyFolderGivesTheKeyErrorsAndLeavesTheFileAlone) {
    writeSettings("\"Banco\"=\"FIREBIRD\"\r\n");
    const std::string before = readFile(registryFile());
    std::filesystem::permissions(folder, std::filesystem::perms(0555));

    EXPECT_EQ(writeErrorUnprivileged([&] { MRegistro.WriteString("Banco", "ORACLE"); }),
              "Unable to open key \"HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro\" for write");
    EXPECT_EQ(writeErrorUnprivileged([&] { MRegistro.WriteBoolean("LogAtivo", true); }),
              "Unable to open key \"HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro\" for write");
    EXPECT_EQ(writeErrorUnprivileged([&] { MRegDesc.WriteString("Description", "d"); }),
              "Unable to create key 'System\\CurrentControlSet\\Services\\SrvTavro'");
    // Reading needs no right to write.
    EXPECT_EQ(writeErrorUnprivileged([&] {
                  if (MRegistro.ReadString("Banco", "") != "FIREBIRD") throw ERegistryError("read");
              }),
              "");
    EXPECT_EQ(readFile(registryFile()), before);
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
}

TEST_F(Writes, FileThatCannotBeReadIsNeverReplaced) {
    writeSettings("\"Banco\"=\"FIREBIRD\"\r\n\"Usuario\"=\"SYSDBA\"\r\n");
    const std::string before = readFile(registryFile());
    // The writer may replace files in the folder but cannot read the one that is there.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    }
    std::filesystem::permissions(registryFile(), std::filesystem::perms::none);

    EXPECT_EQ(writeErrorUnprivileged([&] { MRegistro.WriteString("Banco", "ORACLE"); }),
              "Unable to create key 'Software\\ZRM\\WSTavro'");
    EXPECT_EQ(readFile(registryFile()), before);
}

// Each child writes its own values one write at a time; every value of both must land.
TEST_F(Writes, TwoProcessesWritingAtOnceLoseNoValue) {
    constexpr int kValues = 40;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (const char* prefix : {"A", "B"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            (void)::read(gate[0], &c, 1);  // both start when the gate closes
            try {
                for (int i = 0; i < kValues; ++i) {
                    MRegistro.WriteString(prefix + std::to_string(i), prefix);
                    MRegistro.WriteString("Shared", prefix);
                }
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < kValues; ++i)
            EXPECT_EQ(MRegistro.ReadString(prefix + std::to_string(i), ""), prefix) << prefix << i;
    const auto shared = MRegistro.ReadString("Shared", "");
    EXPECT_TRUE(shared == "A" || shared == "B");
}

// A writer killed at any point leaves the file as it was before one of its writes or after it.
TEST_F(Writes, WriterKilledAtRandomPointsNeverLeavesATornFile) {
    const std::string big1(200000, '1'), big2(200000, '2');
    MRegistro.WriteString("Banco", "FIREBIRD");
    MRegistro.WriteString("Senha", "abc");
    auto contentWith = [&](const std::string& big) {
        auto doc = RegDocument::parse(readFile(registryFile()));
        doc.createKey(std::string(kRegRoot) + "\\" + std::string(kSettingsKey))
            .set("Big", RegValue::sz(big));
        return doc.format();
    };
    const std::string initial = readFile(registryFile());
    const std::vector<std::string> whole = {initial, contentWith(big1), contentWith(big2)};

    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delayUs(0, 100000);
    int killedMidWrite = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                for (int i = 0;; ++i) MRegistro.WriteString("Big", i % 2 ? big2 : big1);
            } catch (...) {
                ::_exit(1);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself, status " << status;

        const std::string now = readFile(registryFile());
        const bool isWhole = now == whole[0] || now == whole[1] || now == whole[2];
        ASSERT_TRUE(isWhole) << "round " << round << ": torn file of " << now.size() << " bytes";
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("registry.reg.tmp-")) ++killedMidWrite;
        EXPECT_EQ(MRegistro.ReadString("Senha", ""), "abc");
        MRegistro.WriteString("Banco", "FIREBIRD");  // the next write clears what was left
        MRegistro.WriteString("Big", big1);
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with("registry.reg.tmp-"));
    }
    RecordProperty("killed_mid_write", killedMidWrite);
}

}  // namespace
}  // namespace svcw
