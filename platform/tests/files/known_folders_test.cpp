#include "platform/files/known_folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the scope (null unsets it).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : _name(name) {
        if (const char* old = std::getenv(name))
            _old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (_old)
            setenv(_name, _old->c_str(), 1);
        else
            unsetenv(_name);
    }

private:
    const char* _name;
    std::optional<std::string> _old;
};

class KnownFolders : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        _root = fs::path(::testing::TempDir()) / ("kvl_known_" + std::string(info->name()) + "_" +
                                                  std::to_string(getpid()));
        fs::remove_all(_root);
        fs::create_directories(_root);
    }
    void TearDown() override { fs::remove_all(_root); }

    std::string at(const std::string& relative) const { return (_root / relative).string(); }

    fs::path _root;
};

TEST_F(KnownFolders, UserDataFolderFollowsXdgDataHomeThenHome) {
    ScopedVariable home("HOME", at("home").c_str());
    {
        ScopedVariable data("XDG_DATA_HOME", (at("data") + "//").c_str());
        EXPECT_EQ(platform::user_data_folder(), at("data"));
    }
    {
        ScopedVariable data("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(platform::user_data_folder(), at("home") + "/.local/share");
    }
    ScopedVariable data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(platform::user_data_folder(), at("home") + "/.local/share");
}

TEST_F(KnownFolders, SharedDataFolderIsTheFirstUsableListedFolder) {
    fs::create_directories(at("second"));
    fs::create_directories(at("third"));
    std::ofstream(at("file")) << "x";
    const std::string list = "relative:" + at("missing") + ":" + at("file") + "::" + at("second") + "/:" + at("third");
    {
        ScopedVariable dirs("XDG_DATA_DIRS", list.c_str());
        EXPECT_EQ(platform::shared_data_folder(), at("second"));
    }
    ScopedVariable dirs("XDG_DATA_DIRS", (at("missing") + ":" + at("gone")).c_str());
    EXPECT_EQ(platform::shared_data_folder(), "");
}

TEST_F(KnownFolders, MakeDirectoriesCreatesEveryMissingParent) {
    EXPECT_EQ(platform::make_directories(at("a/b//c/")), 0);
    EXPECT_TRUE(fs::is_directory(at("a/b/c")));
    EXPECT_EQ(platform::make_directories(at("a\\b")), 0);
    std::ofstream(at("a/f")) << "x";
    EXPECT_EQ(platform::make_directories(at("a/f")), ENOTDIR);
    EXPECT_EQ(platform::make_directories(at("a/f/g")), ENOTDIR);
}

} // namespace
