// Paths below a root must not lead out of it through a symbolic link or a
// ".." taken after one.
#include "platform/files/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(InsideRoot, LinksLeadingOutAreRefusedWhereverTheyStand) {
    const fs::path base =
        fs::path(::testing::TempDir()) / ("kvl_inside_root_" + std::to_string(std::random_device{}()));
    fs::remove_all(base);
    const fs::path root = base / "root";
    const fs::path outside = base / "outside";
    fs::create_directories(root / "real/sub");
    fs::create_directories(root / "Mixed");
    fs::create_directories(outside / "b");
    std::ofstream(outside / "b/f.txt") << "outside";
    std::ofstream(root / "real/sub/own.txt") << "own";
    fs::create_directory_symlink(outside, root / "out");                 // first part
    fs::create_directory_symlink(outside / "b", root / "real/out");      // middle part
    fs::create_symlink(outside / "b/f.txt", root / "real/sub/file_out"); // last part
    fs::create_symlink(base / "nowhere", root / "real/dangling");
    fs::create_symlink("loop", root / "real/loop"); // the system refuses it
    fs::create_directory_symlink(root / "real", root / "alias");     // inside, absolute
    fs::create_directory_symlink("..", root / "real/sub/up");         // inside, relative
    fs::create_directory_symlink("../../..", root / "real/sub/climb"); // leads above the root
    fs::create_directory_symlink(outside, root / "Mixed/Out");

    const std::string r = root.string() + "/";
    struct Case {
        const char* path;
        int all;          // every part looked at
        int parents_only; // the last part left alone
    };
    const Case cases[] = {
        {"out/b/f.txt", EACCES, EACCES},
        {"out", EACCES, 0},
        {"real/out/f.txt", EACCES, EACCES},
        {"real\\out\\new.txt", EACCES, EACCES},
        {"real/sub/file_out", EACCES, 0},
        {"real/dangling", EACCES, 0},
        {"real/dangling/x", EACCES, EACCES},
        {"real/loop/x", 0, 0},
        {"real/sub/climb/x", EACCES, EACCES},
        {"alias/sub/own.txt", 0, 0},
        {"real/sub/up/sub/own.txt", 0, 0},
        {"alias/sub/../sub/own.txt", 0, 0},
        {"real/sub/up/../../outside/b", EACCES, EACCES},
        {"real/missing/deeper/new.txt", 0, 0},
        {"real/sub/own.txt", 0, 0},
        {"", 0, 0},
        // A name in another case finds the link the disk layer would open.
        {"mixed/out/b/f.txt", EACCES, EACCES},
        {"MIXED/OUT/b", EACCES, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::check_inside_root(r, c.path), c.all);
        EXPECT_EQ(platform::check_inside_root(r, c.path, true), c.parents_only);
    }
    // The root itself may be a link; what is below it is measured against
    // where it leads.
    fs::create_directory_symlink(root, base / "root_link");
    EXPECT_EQ(platform::check_inside_root((base / "root_link").string(), "alias/sub/own.txt"), 0);
    EXPECT_EQ(platform::check_inside_root((base / "root_link").string(), "out/b"), EACCES);
    fs::remove_all(base);
}

} // namespace
