// The whole-file writer keeps what the file it replaces allows; its stream
// form puts a file in place whole.
#include "platform/files/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class WholeFileFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        _root = fs::path(::testing::TempDir()) /
                ("kvl_whole_modes_" + std::string(info->name()) + "_" + std::to_string(std::random_device{}()));
        fs::remove_all(_root);
        fs::create_directories(_root);
    }
    void TearDown() override { fs::remove_all(_root); }

    std::string at(const std::string& relative) const { return (_root / relative).string(); }
    void write(const std::string& relative, const std::string& bytes) const {
        fs::create_directories((_root / relative).parent_path());
        std::ofstream(_root / relative, std::ios::binary) << bytes;
    }
    static unsigned mode_of(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    static int rewrite(const std::string& path, const std::string& bytes, unsigned new_mode = 0666) {
        platform::WholeFile file;
        if (int error = platform::begin_whole_file(path, file, new_mode))
            return error;
        if (int error = platform::write_whole_file(file, bytes.data(), bytes.size(), 0)) {
            platform::abandon_whole_file(file);
            return error;
        }
        return platform::commit_whole_file(file);
    }
    fs::path _root;
};

TEST_F(WholeFileFolder, RewriteKeepsTheModeOfTheFileItReplaces) {
    for (const unsigned mode : {0600u, 0640u, 0444u, 0755u}) {
        SCOPED_TRACE(mode);
        write("kept.xml", "old");
        ASSERT_EQ(::chmod(at("kept.xml").c_str(), mode), 0);
        ASSERT_EQ(rewrite(at("kept.xml"), "new"), 0);
        EXPECT_EQ(mode_of(at("kept.xml")), mode);
        std::ifstream in(at("kept.xml"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    }
}

TEST_F(WholeFileFolder, NewFileGetsTheModeItsWriterAsks) {
    const mode_t mask = ::umask(022);
    ASSERT_EQ(rewrite(at("private"), "p", 0600), 0);
    ASSERT_EQ(rewrite(at("plain"), "p"), 0);
    ::umask(mask);
    EXPECT_EQ(mode_of(at("private")), 0600u);
    EXPECT_EQ(mode_of(at("plain")), 0644u);
}

TEST_F(WholeFileFolder, TemporaryFileIsNeverWiderThanTheTarget) {
    write("secret", "old");
    ASSERT_EQ(::chmod(at("secret").c_str(), 0600), 0);
    platform::WholeFile file;
    ASSERT_EQ(platform::begin_whole_file(at("secret"), file), 0);
    EXPECT_EQ(mode_of(file.temp), 0600u);
    platform::abandon_whole_file(file);
}

TEST_F(WholeFileFolder, StreamWriterPutsTheFileInPlaceWhole) {
    const std::string target = at("mem_dump_001.txt");
    char temp[256] = {};
    std::FILE* stream = platform::begin_whole_stream(target.c_str(), temp, sizeof temp);
    ASSERT_NE(stream, nullptr);
    std::fputs("dump", stream);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(platform::commit_whole_stream(stream, temp, target.c_str()), 0);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "dump");
    EXPECT_FALSE(fs::exists(temp));
    char small[8] = {};
    EXPECT_EQ(platform::begin_whole_stream(target.c_str(), small, sizeof small), nullptr);
}

} // namespace
