// The whole-file writer keeps what the file it replaces allows, leaves
// recognisable temporary files, and sweeps those of writers that are gone.
#include "platform/files/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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
    // The id of a process that has ended.
    static long gone_process() {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        int status = 0;
        ::waitpid(child, &status, 0);
        return static_cast<long>(child);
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
    EXPECT_TRUE(platform::is_whole_file_temp(fs::path(file.temp).filename().string())) << file.temp;
    platform::abandon_whole_file(file);
}

TEST(WholeFileTempNames, OnlyTheWritersPatternCounts) {
    const std::pair<const char*, bool> names[] = {
        {".index.xml.123-0.tmp", true},
        {".a.1-0.tmp", true},
        {".save0.sav.4194304-17.tmp", true},
        {"index.xml.123-0.tmp", false}, // no leading dot
        {".index.xml.123-0.tmp.bak", false},
        {".index.xml.123.tmp", false},  // no number after the process
        {".index.xml.-0.tmp", false},   // no process
        {"..123-0.tmp", false},         // no name
        {".index.xml.12a-0.tmp", false},
        {".tmp", false},
        {"notes.tmp", false},
    };
    for (const auto& [name, expected] : names)
        EXPECT_EQ(platform::is_whole_file_temp(name), expected) << name;
}

TEST_F(WholeFileFolder, SweepRemovesOnlyWhatGoneWritersLeft) {
    const std::string gone = std::to_string(gone_process());
    const std::string alive = std::to_string(::getpid());
    write(".a.txt." + gone + "-0.tmp", "left");
    write("sub/.b.txt." + gone + "-3.tmp", "left below");
    write(".c.txt." + alive + "-1.tmp", "being written");
    write("sub/.d.txt." + alive + "-2.tmp", "being written");
    write("a.txt", "own");
    write("notes.tmp", "own");
    write("sub/e.txt." + gone + "-0.tmp", "own: not the pattern");
    // Links are not followed into other folders.
    write("../outside_" + _root.filename().string() + "/.f.txt." + gone + "-0.tmp", "elsewhere");
    fs::create_directory_symlink(_root.parent_path() / ("outside_" + _root.filename().string()), _root / "link");

    EXPECT_EQ(platform::sweep_whole_file_temps(at(""), false), 1);
    EXPECT_FALSE(fs::exists(at(".a.txt." + gone + "-0.tmp")));
    EXPECT_TRUE(fs::exists(at("sub/.b.txt." + gone + "-3.tmp")));
    EXPECT_EQ(platform::sweep_whole_file_temps(at(""), true), 1);
    EXPECT_FALSE(fs::exists(at("sub/.b.txt." + gone + "-3.tmp")));
    for (const char* kept : {"a.txt", "notes.tmp"})
        EXPECT_TRUE(fs::exists(at(kept))) << kept;
    EXPECT_TRUE(fs::exists(at(".c.txt." + alive + "-1.tmp")));
    EXPECT_TRUE(fs::exists(at("sub/.d.txt." + alive + "-2.tmp")));
    EXPECT_TRUE(fs::exists(at("sub/e.txt." + gone + "-0.tmp")));
    EXPECT_TRUE(fs::exists(at("link/.f.txt." + gone + "-0.tmp")));
    fs::remove_all(_root.parent_path() / ("outside_" + _root.filename().string()));
}

TEST_F(WholeFileFolder, StreamWriterPutsTheFileInPlaceWhole) {
    const std::string target = at("mem_dump_001.txt");
    char temp[256] = {};
    std::FILE* stream = platform::begin_whole_stream(target.c_str(), temp, sizeof temp);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(platform::is_whole_file_temp(fs::path(temp).filename().string())) << temp;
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
