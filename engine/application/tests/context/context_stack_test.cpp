// The file-system stack that the context builds, over a real start folder
// with bundles, downloadable content, localisation folders and a core folder.
#include "context_fixture.h"

#include "../../../korvelx/tests/layered/bundle_writer.h"
#include "../../../korvelx/tests/linear/linear_writer.h"

#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/linear/linearfile_manager.h"
#include "korvelx/utility/log.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class ContextStack : public kvl_test::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        write_context(R"(<game_name short_name="Tanks"/><script base="data" core="core"/>)");
        write_start("data/units/tank.xml", "disk tank");
        write_start("data/units/jeep.xml", "disk jeep");
        write_start("data/.svn/entries", "svn");
        write_start("core/lib/core.lua", "core lua");
        write_start("core/units/tank.xml", "core tank");
        bundle("bundles/patch.bundle", "data/units/tank.xml", "patch tank");
        bundle("dlc/dlc_one.bundle", "data/dlc1.txt", "one");
        bundle("dlc/DLC_two.bundle", "data/dlc2.txt", "two");
        bundle("dlc/three.bundle", "data/dlc3.txt", "three");
        bundle("dlc/dlc.bundle", "data/dlc4.txt", "four");
        write_start("dlc/pack/readme.txt", "a dlc folder without game.lhd");
        write_start("local/english/strings.txt", "english strings");
        write_start("local/english/both.txt", "english both");
        write_start("local/german/both.txt", "german both");
    }

    void bundle(const std::string& name, const std::string& path, const std::string& bytes) {
        kvl_test::BundleWriter writer(2);
        writer.file(path, bytes);
        fs::create_directories(fs::path(start() + name).parent_path());
        writer.write_to(start() + name);
    }
};

TEST_F(ContextStack, LayersAnswerInTheirOrder) {
    kvl::LogCapture log;
    set_steam_language_source([] { return std::string("german"); });
    make_context();

    // The patch bundle beats the start folder and the core folder.
    EXPECT_EQ(read("data/units/tank.xml"), "patch tank");
    EXPECT_EQ(read("/data/units/jeep.xml"), "disk jeep");
    EXPECT_FALSE(kvl::file_exists("data/.svn/entries"));

    // What nothing else answers below "/data/" comes from the core folder.
    EXPECT_EQ(read("data/lib/core.lua"), "core lua");
    EXPECT_EQ(read("core/lib/core.lua"), "core lua");

    // Only bundles named "dlc..." in lower case are downloadable content.
    EXPECT_EQ(read("data/dlc1.txt"), "one");
    EXPECT_EQ(read("data/dlc2.txt"), "<absent>");
    EXPECT_EQ(read("data/dlc3.txt"), "<absent>");
    EXPECT_EQ(read("data/dlc4.txt"), "four");
    EXPECT_EQ(kvl::LinearFileManager::instance(), nullptr);

    // Both languages are mounted; the platform language's is mounted last,
    // so at the same priority it answers first.
    EXPECT_EQ(read("data/strings.txt"), "english strings");
    EXPECT_EQ(read("data/both.txt"), "german both");

    EXPECT_TRUE(log.contains("INF", "[Context] BUILDING FILE TREE WITH REJECTION PATTERN .svn\""));
    EXPECT_TRUE(log.contains("INF", "[Context] FINISHED FILE TREE ("));
    EXPECT_TRUE(log.contains("INF", "s)"));
}

TEST_F(ContextStack, PlatformLanguageEqualToTheDefaultMountsItOnce) {
    set_steam_language_source([] { return std::string("english"); });
    make_context();
    EXPECT_EQ(read("data/both.txt"), "english both");
}

TEST_F(ContextStack, WritesGoToTheUserFolder) {
    Context& c = make_context();
    ASSERT_TRUE(write("data/units/tank.xml", "user tank"));
    EXPECT_EQ(folder.read("userdata/Tanks/data/units/tank.xml"), "user tank");
    EXPECT_EQ(folder.read("start/data/units/tank.xml"), "disk tank");
    // The user folder answers before the start folder, the patch bundle before both.
    ASSERT_TRUE(write("data/settings/options.xml", "options"));
    EXPECT_EQ(read("data/settings/options.xml"), "options");
    EXPECT_EQ(read("data/units/tank.xml"), "patch tank");
    EXPECT_TRUE(c.data_root()->is_read_only());

    // Saves live in the user folder.
    folder.write("userdata/Tanks/saves/save3.sav", "saved");
    EXPECT_TRUE(kvl::file_exists("saves/save3.sav"));
    EXPECT_EQ(kvl::VirtualFileSystem::instance()->system_path("saves/save3.sav"),
              user_storage() + "saves/save3.sav");

    // The user storage is registered once.
    EXPECT_TRUE(fs::exists(folder / "shared/Tanks/0"));
    EXPECT_FALSE(fs::exists(folder / "shared/Tanks/1"));
    EXPECT_EQ(c.local_user_storage(), folder / "userdata/Tanks");
    EXPECT_EQ(c.user_storage_path(), folder / "userdata/Tanks");
}

TEST_F(ContextStack, DisabledUserFolderWritesToTheStartFolder) {
    const std::pair<const char*, const char*> switches[] = {
        {"[all]\ndisable_userfolder=true\n", ""},
        {"", R"(<windows disable_user_folder="true"/>)"},
    };
    for (const auto& [config, children] : switches) {
        SCOPED_TRACE(std::string(config) + children);
        write_config(config);
        write_context(std::string(R"(<game_name short_name="Tanks"/><script base="data"/>)") + children);
        Context& c = make_context();
        ASSERT_TRUE(write("data/settings/options.xml", "options"));
        EXPECT_EQ(folder.read("start/data/settings/options.xml"), "options");
        EXPECT_FALSE(c.data_root()->is_read_only());
        EXPECT_EQ(c.user_folder(), nullptr);
        EXPECT_EQ(c.user_storage_path(), kvl::normalize_path(start(), false, true));
        folder.write("start/saves/save0.sav", "saved");
        EXPECT_EQ(kvl::VirtualFileSystem::instance()->system_path("saves/save0.sav"), start() + "saves/save0.sav");
        context.reset();
        EXPECT_FALSE(fs::exists(folder / "userdata/Tanks"));
        EXPECT_FALSE(fs::exists(folder / "shared/Tanks"));
    }
}

TEST_F(ContextStack, WithoutFileTreesTheFoldersAreReadDirectly) {
    kvl::LogCapture log;
    write_context(R"(<game_name short_name="Tanks"/><filesystem build_tree="false"/>)");
    Context& c = make_context();
    EXPECT_FALSE(log.contains("INF", "FILE TREE"));
    // A file added behind the stack's back is seen at once.
    write_start("data/late.txt", "late");
    EXPECT_EQ(read("data/late.txt"), "late");
    EXPECT_NE(c.user_folder(), nullptr);
}

TEST_F(ContextStack, LinearFilesOfTheGameAndOfDownloadableContent) {
    kvl_test::LinearWriter game;
    game.add_linear_file("boot", {game.add_file("data\\", "boot.lua", "boot code")});
    game.write(start() + "bundles", "game");
    kvl_test::LinearWriter pack;
    pack.add_linear_file("extra", {pack.add_file("data\\", "extra.lua", "extra code")});
    pack.write(start() + "dlc/pack", "game");
    make_context();
    kvl::LinearFileManager* manager = kvl::LinearFileManager::instance();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->descriptors().size(), 2u);
    EXPECT_EQ(manager->descriptors()[0]->_name, "game");
    EXPECT_EQ(manager->descriptors()[1]->_name, "pack");
    EXPECT_EQ(read("data/boot.lua"), "boot code");
    context.reset();
    EXPECT_EQ(kvl::LinearFileManager::instance(), nullptr);
}

TEST_F(ContextStack, ExtraDataRootAnswersAfterTheStartFolder) {
    folder.write("extra/data/units/jeep.xml", "extra jeep");
    folder.write("extra/data/units/truck.xml", "extra truck");
    ApplicationInfo::instance()->_extra_data_directory = folder / "extra/";
    make_context();
    EXPECT_EQ(read("data/units/jeep.xml"), "disk jeep");
    EXPECT_EQ(read("data/units/truck.xml"), "extra truck");
}

} // namespace
