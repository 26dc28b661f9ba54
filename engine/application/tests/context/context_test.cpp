// Building the context: defaults, the context file, the switches the
// constructor decides, the version file and the crash information.
#include "context_fixture.h"

#include "korvelx/utility/crash/crash_handler.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/system/registry_values.h"

namespace {

using ContextBuild = kvl_test::ContextTest;

bool crash_information_has(const std::string& line) {
    return kvl::CrashHandler::system_information_text().find("\t" + line + "\n") != std::string::npos;
}

TEST_F(ContextBuild, MissingContextFileStopsTheStart) {
    try {
        make_context();
        FAIL() << "no exception";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_EQ(std::string(error.what()), "Could not load context.xml");
    }
    EXPECT_EQ(Context::instance(), nullptr);
    EXPECT_EQ(kvl::VirtualFileSystem::instance(), nullptr);
}

TEST_F(ContextBuild, DamagedContextFileStopsTheStart) {
    write_start("context.xml", "<context><script base=");
    EXPECT_THROW(make_context(), kvl::ErrorWithCStack);
}

TEST_F(ContextBuild, EmptyContextFileGivesEveryDefault) {
    write_context("");
    Context& c = make_context();
    EXPECT_EQ(Context::instance(), &c);
    EXPECT_EQ(c._data_path, "data\\");
    EXPECT_EQ(c._texture_path, "data\\textures\\");
    EXPECT_EQ(c._font_path, "data\\fonts\\");
    EXPECT_EQ(c._level_path, "\\data\\levels\\");
    EXPECT_EQ(c._version_file, "\\data\\settings\\version.xml");
    EXPECT_EQ(c._main_program, "main");
    EXPECT_EQ(c._language, kvl::idstring("english"));
    EXPECT_EQ(c._current_program, kvl::idstring("init_game"));
    EXPECT_EQ(c._short_name, "Unnamed");
    EXPECT_EQ(c._long_name, "Unnamed game");
    EXPECT_EQ(c._core_materials_entry, kvl::idstring("materials"));
    EXPECT_TRUE(c._platform_language.empty());
    EXPECT_EQ(ApplicationInfo::instance()->_branch, "production");
    context.reset();
    EXPECT_EQ(Context::instance(), nullptr);
}

TEST_F(ContextBuild, ContextFileIsReadFromTheStartFolder) {
    write_start("config/other.xml", R"(<c><script base="/game/" exec="start.lua" mode="editor"/></c>)");
    Context& c = make_context("config/other.xml");
    EXPECT_EQ(c._data_path, "game\\");
    EXPECT_EQ(c._main_program, "start.lua");
    EXPECT_TRUE(c._editor);
}

TEST_F(ContextBuild, StartProgramOfTheRunReplacesTheMainProgram) {
    write_context(R"(<script exec="main"/>)");
    ApplicationInfo::instance()->_start_program = "tools/viewer";
    EXPECT_EQ(make_context()._main_program, "tools/viewer");
}

TEST_F(ContextBuild, FixAndContinueNeedsTheRunsPermission) {
    write_context(R"(<script fix_and_continue="true"/>)");
    ApplicationInfo::instance()->_allow_fix_and_continue = false;
    EXPECT_FALSE(make_context()._fix_and_continue);
}

TEST_F(ContextBuild, SetProgramDropsOnlyTheExtension) {
    write_context("");
    Context& c = make_context();
    const std::pair<const char*, const char*> cases[] = {
        {"lib/menu/start.lua", "lib/menu/start"}, {"main", "main"}, {"a.b.lua", "a.b"}, {"", ""}};
    for (const auto& [name, expected] : cases) {
        c.set_program(name);
        EXPECT_EQ(c._current_program, kvl::idstring(expected)) << name;
    }
}

TEST_F(ContextBuild, RendererFollowsTheProcessorCount) {
    struct Case {
        size_t processors;
        const char* children;
        bool threaded;
        bool culling;
    };
    const Case cases[] = {
        {1, R"(<threaded_culling value="true"/>)", false, false},
        {4, R"(<threaded_culling value="true"/>)", true, true},
        {4, R"(<threaded_renderer value="false"/><threaded_culling value="true"/>)", false, false},
        {1, R"(<threaded_renderer value="true"/>)", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        static size_t processors;
        processors = c.processors;
        Context::set_processor_count_source([] { return processors; });
        write_context(c.children);
        Context& built = make_context();
        EXPECT_EQ(built._threaded_renderer, c.threaded);
        EXPECT_EQ(built._threaded_culling, c.culling);
        EXPECT_TRUE(crash_information_has(std::string("Renderer : ") + (c.threaded ? "threaded" : "normal")));
        context.reset();
    }
}

TEST_F(ContextBuild, UserFolderSwitchOfTheEngineConfiguration) {
    struct Case {
        const char* config;
        const char* children;
        bool disabled;
    };
    // The configuration reader keeps values in lower case, so only the
    // context file can show that the comparison is exact.
    const Case cases[] = {
        {"[all]\ndisable_userfolder=true\n", "", true},
        {"[all]\ndisable_userfolder=yes\n", "", false},
        {"[all]\ndisable_userfolder=1\n", "", false},
        {"", R"(<windows disable_user_folder="TRUE"/>)", false},
        {"", R"(<windows disable_user_folder="true"/>)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + c.children);
        write_config(c.config);
        write_context(std::string(R"(<game_name short_name="Tanks"/>)") + c.children);
        Context& built = make_context();
        EXPECT_EQ(built._user_folder_disabled, c.disabled);
        EXPECT_EQ(ApplicationInfo::instance()->_use_user_folder, !c.disabled);
        EXPECT_EQ(ApplicationInfo::instance()->_user_path, c.disabled ? start() : user_storage());
        context.reset();
    }
}

TEST_F(ContextBuild, VersionFileFillsTheApplicationInformation) {
    write_context(R"(<script base="data"/>)");
    write_start("data/settings/version.xml", R"(<v><content branch="main" revision="5"/><content revision="6"/></v>)");
    make_context();
    EXPECT_EQ(ApplicationInfo::instance()->_branch, "main");
    EXPECT_EQ(ApplicationInfo::instance()->_revision, "6");
}

TEST_F(ContextBuild, CrashInformationEntries) {
    set_steam_language_source([] { return std::string("german"); });
    ASSERT_TRUE(kvl::write_registry_value(kvl::RegistryRoot::local_machine, "Software\\Tovo\\Tanks", "Distribution",
                                          "retail"));
    write_context(R"(<game_name short_name="Tanks" long_name="Tank Battle"/><script/>)"
                  R"(<physics multithreaded="true"/>)");
    make_context();
    EXPECT_TRUE(crash_information_has("Physics : threaded"));
    EXPECT_TRUE(crash_information_has("Language : german"));
    EXPECT_TRUE(crash_information_has("Distribution : retail"));
    EXPECT_TRUE(crash_information_has("Project : Tank Battle"));
}

} // namespace
