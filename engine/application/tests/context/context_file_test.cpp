// The context file's readers and the version file.
#include "context/context_file.h"
#include "context/steam_language.h"

#include "../../../korvelx/tests/files/temp_folder.h"
#include "../../../korvelx/tests/xml/xml_test_support.h"

#include "korvelx/utility/crash/crash_handler.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

ContextSettings read_settings(const std::string& children, const ContextFileRun& run = {}) {
    bool parsed = false;
    auto document = kvl_test::parse_text("<context>" + children + "</context>", &parsed, "context.xml");
    EXPECT_TRUE(parsed) << children;
    ContextSettings settings;
    read_context_elements(settings, *document, run);
    return settings;
}

struct ElementCase {
    const char* children;
    std::function<void(const ContextSettings&)> check;
};

TEST(ContextFile, ElementsSetTheirMembers) {
    const ElementCase cases[] = {
        {R"(<script base="data" exec="main"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._data_path, "data\\");
             EXPECT_EQ(s._main_program, "main");
         }},
        {R"(<script base="/data/" exec="/lib/start.lua/"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._data_path, "data\\");
             EXPECT_EQ(s._main_program, "lib\\start.lua");
         }},
        {R"(<texture base="C:/textures//ui"/>)",
         [](const ContextSettings& s) { EXPECT_EQ(s._texture_path, "C:\\textures\\ui\\"); }},
        {R"(<levels base="game/levels"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._unit_path, "game\\levels\\");
             EXPECT_EQ(s._level_path, "\\data\\levels\\");
         }},
        {R"(<network simulate_latency="100" simulate_latency_max="300" simulate_out_of_order="true"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._simulate_latency_min, 100.0f);
             EXPECT_EQ(s._simulate_latency_max, 300.0f);
             EXPECT_TRUE(s._simulate_out_of_order);
         }},
        {R"(<physics physx_effects="off" fps="60abc" multithreaded="true"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._physx_effects, 1);
             EXPECT_EQ(s._physics_fps, 60);
             EXPECT_TRUE(s._physics_multithreaded);
         }},
        {R"(<physics novodex="disabled" physx_effects="enabled"/>)",
         [](const ContextSettings& s) { EXPECT_EQ(s._physx_effects, 1); }},
        {R"(<script mode="editor"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._mode, kvl::idstring("editor"));
             EXPECT_TRUE(s._editor);
         }},
        {R"(<script editor="true"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._mode, kvl::idstring("editor"));
             EXPECT_TRUE(s._editor);
         }},
        {R"(<script mode="normal" editor="true"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._mode, kvl::idstring("normal"));
             EXPECT_TRUE(s._editor);
         }},
        {R"(<script mode="editor" editor="false"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._mode, kvl::idstring("editor"));
             EXPECT_FALSE(s._editor);
         }},
        {R"(<installer use="TRUE"/>)", [](const ContextSettings& s) { EXPECT_FALSE(s._installer); }},
        {R"(<installer use="true"/><installer use="false"/>)",
         [](const ContextSettings& s) { EXPECT_TRUE(s._installer); }},
        {R"(<compile xml="True"/><threaded_culling value="true"/>)",
         [](const ContextSettings& s) {
             EXPECT_FALSE(s._compile_xml);
             EXPECT_TRUE(s._threaded_culling);
         }},
        {R"(<camera_shakes file="a/s.xml" shakes="b/s.xml" cameras="c//c.xml"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._camera_shakes_file, "b\\s.xml");
             EXPECT_EQ(s._cameras_file, "c\\c.xml");
         }},
        {R"(<None cameras="x/y.xml"/>)", [](const ContextSettings& s) { EXPECT_EQ(s._cameras_file, "x\\y.xml"); }},
        {R"(<camera shakes="s/k.xml" cameras="/c/d.xml"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._camera_shakes_file, "s\\k.xml");
             EXPECT_EQ(s._cameras_file, "c\\d.xml");
         }},
        {R"(<animations def="/anims/defs.xml"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._animation_definition_file, "anims\\defs.xml");
             EXPECT_EQ(s._animation_state_machine_file, "");
         }},
        {R"(<object base="/objs/"/><effects base="fx" print_warning="no"/><units base=""/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._object_path, "objs");
             EXPECT_EQ(s._effect_path, "fx\\");
             EXPECT_FALSE(s._print_effect_warnings);
             EXPECT_EQ(s._unit_path, "");
         }},
        {R"(<global_materials file="/m/g.xml" db_entry="gm" core_db_entry="cm"/><effect_light_pool size="x"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._global_materials_file, "m\\g.xml");
             EXPECT_EQ(s._global_materials_entry, kvl::idstring("gm"));
             EXPECT_EQ(s._core_materials_entry, kvl::idstring("cm"));
             EXPECT_EQ(s._effect_light_pool_size, 0);
         }},
        {R"(<effects_tng quality="0.25"/><filesystem build_tree="false" build_tree_reject_patterns=".git;*.tmp"/>)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._effects_quality, 0.25f);
             EXPECT_FALSE(s._build_tree);
             EXPECT_EQ(s._build_tree_reject_patterns, ".git;*.tmp");
         }},
        {R"(<default_language language="french"/><default_language language="german"/>)",
         [](const ContextSettings& s) { EXPECT_EQ(s._language, kvl::idstring("german")); }},
        // Unknown elements, and elements nested below the readers', are not read.
        {R"(<scripts base="x"/><texture><script base="y"/></texture><!-- c -->text)",
         [](const ContextSettings& s) {
             EXPECT_EQ(s._data_path, "\\data\\");
             EXPECT_EQ(s._texture_path, "\\data\\textures\\");
         }},
    };
    for (const ElementCase& c : cases) {
        SCOPED_TRACE(c.children);
        c.check(read_settings(c.children));
    }
}

TEST(ContextFile, DefaultsStayWithoutElements) {
    const ContextSettings s = read_settings("");
    EXPECT_EQ(s._data_path, "\\data\\");
    EXPECT_EQ(s._main_program, "main");
    EXPECT_EQ(s._language, kvl::idstring("english"));
    EXPECT_EQ(s._mode, kvl::idstring("normal"));
    EXPECT_EQ(s._short_name, "Unnamed");
    EXPECT_EQ(s._long_name, "Unnamed game");
    EXPECT_EQ(s._physx_effects, 1);
    EXPECT_FALSE(s._user_folder_disabled);
    EXPECT_TRUE(s._platform_language.empty());
}

TEST(ContextFile, LogLinesOfDeprecatedAndDisablingAttributes) {
    kvl::LogCapture capture;
    ContextSettings s = read_settings(
        R"(<physics novodex="disabled"/><windows disable_user_folder="true"/><sound settings="s.xml" fxbin="/a/b.bin"/>)");
    EXPECT_EQ(s._physx_effects, 0);
    EXPECT_TRUE(s._user_folder_disabled);
    EXPECT_EQ(s._fxbin_file, "a\\b.bin");
    EXPECT_TRUE(capture.contains("ERR", "context.xml -- novodex parameter is deprecated, use physx_effects instead"));
    EXPECT_TRUE(capture.contains("WRN", "[Context] User folder is disabled"));
    EXPECT_TRUE(capture.contains("WRN", "[Context] sound settings path is not used anymore."));

    capture.clear();
    s = read_settings(R"(<windows disable_user_folder="TRUE"/>)");
    EXPECT_FALSE(s._user_folder_disabled);
    EXPECT_FALSE(capture.contains("WRN", "User folder"));
}

TEST(ContextFile, ScriptElementTakesThePlatformLanguage) {
    set_steam_language_source([] { return std::string("german"); });
    EXPECT_EQ(read_settings(R"(<script/>)")._platform_language, kvl::idstring("german"));
    EXPECT_TRUE(read_settings(R"(<texture base="t"/>)")._platform_language.empty());
    set_steam_language_source(nullptr);
    EXPECT_TRUE(read_settings(R"(<script/>)")._platform_language.empty());
}

TEST(ContextFile, FixAndContinueNeedsTheRunsPermission) {
    ContextFileRun run;
    EXPECT_TRUE(read_settings(R"(<script fix_and_continue="true"/>)", run)._fix_and_continue);
    run.allow_fix_and_continue = false;
    EXPECT_FALSE(read_settings(R"(<script fix_and_continue="true"/>)", run)._fix_and_continue);
}

TEST(ContextFile, GameNameSetsTheProjectEntry) {
    const ContextSettings s = read_settings(R"(<game_name short_name="Tanks" long_name="Tank Battle"/>)");
    EXPECT_EQ(s._short_name, "Tanks");
    EXPECT_EQ(s._full_name, "Unnamed game");
    EXPECT_NE(kvl::CrashHandler::system_information_text().find("\tProject : Tank Battle\n"), std::string::npos);
    read_settings(R"(<game_name/>)");
    EXPECT_NE(kvl::CrashHandler::system_information_text().find("\tProject : Unnamed game\n"), std::string::npos);
}

// The short name names a folder of the user's storage: one that would leave
// it is refused, with an error naming the context file.
TEST(ContextFile, AShortNameThatIsNotOneNameIsRefused) {
    for (const char* name : {"../x", "a/b", "a\\b", ".."}) {
        try {
            read_settings(std::string("<game_name short_name=\"") + name + "\"/>");
            ADD_FAILURE() << name << ": accepted";
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find("context.xml"), std::string::npos) << error.what();
        }
    }
}

class VersionFile : public ::testing::Test {
protected:
    kvl_test::TempFolder folder;
    kvl::VirtualFileSystem vfs{std::make_unique<kvl::DiskFileSystem>(folder.path())};
    std::string branch = "production";
    std::string revision = "0";
};

TEST_F(VersionFile, LastContentElementWins) {
    folder.write("data/settings/version.xml", R"(<version>
        <content branch="main" revision="17"/>
        <other branch="x"/>
        <content revision="18"/>
    </version>)");
    EXPECT_TRUE(read_version_file("\\data\\settings\\version.xml", branch, revision));
    EXPECT_EQ(branch, "main");
    EXPECT_EQ(revision, "18");
}

TEST_F(VersionFile, NameWithoutDotGetsTheXmlExtension) {
    folder.write("settings/version.xml", R"(<v><content branch="b"/></v>)");
    EXPECT_TRUE(read_version_file("settings/version", branch, revision));
    EXPECT_EQ(branch, "b");
    EXPECT_EQ(revision, "0");
}

TEST_F(VersionFile, MissingOrDamagedFileChangesNothing) {
    EXPECT_FALSE(read_version_file("settings/version.xml", branch, revision));
    folder.write("settings/version.xml", R"(<v><content branch="b")");
    EXPECT_FALSE(read_version_file("settings/version.xml", branch, revision));
    EXPECT_EQ(branch, "production");
    EXPECT_EQ(revision, "0");
}

} // namespace
