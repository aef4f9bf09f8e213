// The Linux metrics-folder writer on real folders: the file replaced whole and readable by a
// collector running as another user, no temporary file left after a failure, and the reasons a
// folder cannot take the file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/posix/system/PosixFolderWriter.h"

namespace svcw::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PosixFolderWriterTest, ReplacesTheFileWholeReadableByOthers) {
    TempDir dir;
    posix::PosixFolderWriter writer;
    writer.replaceFile(dir.path(), "svcwstavro.prom", "a 1\n");
    writer.replaceFile(dir.path(), "svcwstavro.prom", "a 2\n");
    EXPECT_EQ(readFile(dir.path() / "svcwstavro.prom"), "a 2\n");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"svcwstavro.prom"});
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("svcwstavro.prom").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644U);
    EXPECT_EQ(writer.whyNotWritable(dir.path()), "");
}

// Root writes anywhere, so a folder that refuses the file is made here by what no permission
// changes: a folder that is missing, a file in the folder's place, a folder in the file's.
TEST(PosixFolderWriterTest, RefusalsNameTheOperationAndLeaveNoTemporaryFile) {
    TempDir dir;
    writeFile(dir.path() / "plain", "x");
    fs::create_directory(dir.path() / "svcwstavro.prom");
    const std::string missing = dir.file("missing");
    const std::string plain = dir.file("plain");
    posix::PosixFolderWriter writer;
    const struct {
        std::string folder;
        std::string error;
        std::string why;
    } cases[] = {
        {missing, "create temporary file: " + missing + "/.svcwstavro.prom.",
         "stat: " + missing + ": No such file or directory"},
        {plain, "create temporary file: " + plain + "/.svcwstavro.prom.", plain + ": not a folder"},
        {dir.path(), "rename: " + dir.file("svcwstavro.prom") + ": Is a directory", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        try {
            writer.replaceFile(c.folder, "svcwstavro.prom", "a 1\n");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0U) << e.what();
        }
        EXPECT_EQ(writer.whyNotWritable(c.folder), c.why);
    }
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"plain", "svcwstavro.prom"}));
}

}  // namespace
}  // namespace svcw::test
