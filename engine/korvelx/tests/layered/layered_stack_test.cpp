// The file-system stack as the application context builds it: a data folder,
// a patch bundle with deletion marks above it, and the saved games above
// both, all in one priority file system installed as the virtual file system.
#include "../files/temp_folder.h"
#include "layered_test_support.h"
#include "bundle_writer.h"
#include "korvelx/utility/layered/bundle_filesystem.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/layered/savedgames_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using kvl_test::BundleWriter;
using kvl_test::TempFolder;
using kvl_test::read_all;
using kvl_test::sorted_listing;

TEST(LayeredStack, DiskBundleAndSavesAnswerFromTheRightLayer) {
    TempFolder data;
    TempFolder user;
    data.write("config.xml", "disk config");
    data.write("units/tank.xml", "disk tank");
    data.write("units/old.xml", "disk old");
    data.write("levels/l1/map.xml", "disk map");
    BundleWriter patch(2);
    patch.file("config.xml", "bundle config");
    patch.file("units/jeep.xml", "bundle jeep");
    patch.deletion_mark("units/old.xml", false);
    patch.deletion_mark("levels", true);
    patch.write_to(data / "patch.bundle");

    auto* stack = new kvl::PriorityFileSystem;
    kvl::VirtualFileSystem vfs{std::unique_ptr<kvl::FileSystem>(stack)};
    auto* disk = new kvl::DiskFileSystem(data.path());
    stack->mount("", disk, 400, false, true);
    stack->mount("", disk, 400, true, false);
    auto* bundle = new kvl::BundleFileSystem(disk);
    ASSERT_TRUE(bundle->open_bundle("patch.bundle"));
    stack->mount("", bundle, 200, false, true);
    kvl::SavedGamesFileSystem saves(user.path());
    stack->mount("saves", &saves, 5, false, false);
    stack->mount("saves", &saves, 100, true, false);

    // Reads come from the lowest value that has the file.
    EXPECT_EQ(read_all(vfs.open("config.xml", "r", "", 0)), "bundle config");
    EXPECT_EQ(read_all(vfs.open("units/tank.xml", "r", "", 0)), "disk tank");
    EXPECT_EQ(read_all(vfs.open("units\\jeep.xml", "r", "", 0)), "bundle jeep");
    EXPECT_FALSE(vfs.exists("units/old.xml"));
    EXPECT_FALSE(vfs.exists("levels/l1/map.xml"));
    EXPECT_FALSE(vfs.is_directory("levels"));
    EXPECT_EQ(vfs.system_path("units/tank.xml"), data / "units/tank.xml");

    // Listings merge the layers; the marks remove names.
    EXPECT_EQ(sorted_listing(vfs, "units", false), (std::vector<std::string>{"jeep.xml", "tank.xml"}));
    EXPECT_EQ(sorted_listing(vfs, "", true), (std::vector<std::string>{"saves", "units"}));
    EXPECT_EQ(sorted_listing(vfs, "", false), (std::vector<std::string>{"config.xml", "patch.bundle"}));

    // Writes land in the data folder and make the folders on the way.
    {
        kvl::Archive log = vfs.open("logs/run/a.txt", "w", "", 0);
        ASSERT_TRUE(kvl::is_valid_archive(log));
        log.write_line("written");
    }
    EXPECT_EQ(data.read("logs/run/a.txt"), "written\r\n");
    EXPECT_FALSE(vfs.is_read_only());

    // Saves: only save0.sav to save9.sav, and only through open_savegame.
    {
        kvl::Archive save = vfs.open_savegame("saves/save7.sav", "w", 0, 0, "", 0);
        ASSERT_TRUE(kvl::is_valid_archive(save));
        save.checked_write("slot seven", 10);
    }
    EXPECT_EQ(user.read("saves/save7.sav"), "slot seven");
    EXPECT_TRUE(vfs.exists("saves/save7.sav"));
    EXPECT_EQ(read_all(vfs.open_savegame("saves/save7.sav", "r", 0, 0, "", 0)), "slot seven");
    EXPECT_THROW(vfs.open("saves/save7.sav", "r", "", 0), kvl::ErrorWithCStack);
    for (const char* name : {"saves/save10.sav", "saves/Save1.sav", "saves/save1.SAV"}) {
        EXPECT_THROW(vfs.open_savegame(name, "w", 0, 0, "", 0), kvl::ErrorWithCStack) << name;
        EXPECT_FALSE(vfs.exists(name)) << name;
        EXPECT_FALSE(kvl::is_valid_archive(vfs.open_savegame(name, "r", 0, 0, "", 0))) << name;
    }
    EXPECT_EQ(sorted_listing(vfs, "saves", false), (std::vector<std::string>{"save7.sav"}));

    // The file streamer reads through the same stack.
    kvl::FileRequestManager streamer;
    auto* request = new kvl::FileRequest("units/jeep.xml");
    streamer.complete_request(request);
    ASSERT_TRUE(request->completed());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request->buffer()), request->size()), "bundle jeep");
    streamer.cancel_request(request);
}

} // namespace
