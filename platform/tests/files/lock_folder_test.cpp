// A lock folder that cannot be trusted refuses the claim and says why, naming
// the folder; a lock held by another refuses it without a reason.
#include "platform/files/lock_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the body with XDG_RUNTIME_DIR unset and TMPDIR a fresh folder, so
// that the lock folder is "korvelx-<uid>" under it.
class PrivateLockFolder : public ::testing::Test {
protected:
    void SetUp() override {
        temp = ::testing::TempDir() + "kvl_lock_folder_" + std::to_string(::getpid());
        fs::remove_all(temp);
        fs::create_directories(temp);
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
            saved_runtime = runtime;
        if (const char* tmpdir = std::getenv("TMPDIR"))
            saved_tmpdir = tmpdir;
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", temp.c_str(), 1);
        folder = temp + "/korvelx-" + std::to_string(::getuid());
    }
    void TearDown() override {
        if (saved_runtime)
            ::setenv("XDG_RUNTIME_DIR", saved_runtime->c_str(), 1);
        if (saved_tmpdir)
            ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, ignored);
        fs::remove_all(temp, ignored);
    }

    std::string temp;
    std::string folder;
    std::optional<std::string> saved_runtime;
    std::optional<std::string> saved_tmpdir;
};

TEST_F(PrivateLockFolder, AnUnsafeFolderIsNamedWithTheReason) {
    const struct {
        const char* label;
        std::function<void(const std::string& temp, const std::string& folder)> make;
        std::string reason;
    } cases[] = {
        {"open to others",
         [](const std::string&, const std::string& folder) {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
         },
         "is unsafe: other users may use it (owner " + std::to_string(::getuid()) + ", mode 0711)"},
        {"a link to a private folder",
         [](const std::string& temp, const std::string& folder) {
             fs::create_directory(temp + "/elsewhere");
             fs::permissions(temp + "/elsewhere", fs::perms::owner_all);
             fs::create_directory_symlink(temp + "/elsewhere", folder);
         },
         "is unsafe: it is a link"},
        {"a file", [](const std::string&, const std::string& folder) { std::ofstream(folder) << "x"; },
         "is unsafe: it is not a folder"},
        {"under a missing folder",
         [](const std::string& temp, const std::string&) { ::setenv("TMPDIR", (temp + "/missing").c_str(), 1); },
         "cannot be made: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(folder);
        fs::remove_all(temp + "/elsewhere");
        ::setenv("TMPDIR", temp.c_str(), 1);
        c.make(temp, folder);
        const std::string named = std::getenv("TMPDIR") + std::string("/korvelx-") + std::to_string(::getuid());
        std::string refusal;
        EXPECT_EQ(platform::LockFile::try_claim("Single", {}, &refusal), nullptr);
        EXPECT_EQ(refusal.rfind("the lock folder \"" + named + "\" ", 0), 0u) << refusal;
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
        EXPECT_FALSE(fs::exists(folder + "/Single.lock"));
    }
}

TEST_F(PrivateLockFolder, AHeldLockIsRefusedWithoutAReason) {
    std::string refusal = "stale";
    auto first = platform::LockFile::try_claim("Single", {}, &refusal);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(refusal, "");
    refusal = "stale";
    EXPECT_EQ(platform::LockFile::try_claim("Single", {}, &refusal), nullptr);
    EXPECT_EQ(refusal, "");
    // A planted link in place of the lock file is a fault of the lock.
    fs::create_symlink(temp + "/target", folder + "/Planted.lock");
    EXPECT_EQ(platform::LockFile::try_claim("Planted", {}, &refusal), nullptr);
    EXPECT_EQ(refusal.rfind("the lock file \"" + folder + "/Planted.lock\" cannot be opened: ", 0), 0u) << refusal;
    EXPECT_FALSE(fs::exists(temp + "/target"));
}

} // namespace
