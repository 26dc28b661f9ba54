// Whole compile runs over the fixture project: what a run compiles, skips,
// reports and stores, for native and cross targets.
#include "compile_project.h"
#include "expat_parser.h"

#include "datacompiler/context.h"
#include "datacompiler/report.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/xml/xml_document.h"
#include "korvelx/utility/threads/workmanager.h"

#include <algorithm>

namespace {

using datacompiler::Versions;
using kvl_test::CompileProject;
using Names = std::vector<std::string>;

// Written on every run of the database index step.
const std::string database_target = "\t<target path=\"compiled\\win32\\index.bdb\">\r\n"
                                    "\t\t<source path=\"db\\index.xml\"/>\r\n"
                                    "\t\t<source path=\"compiled\\win32\\db\\index.bdb\"/>\r\n"
                                    "\t\t<source path=\"core\\coredb\\index.xml\"/>\r\n"
                                    "\t\t<source path=\"compiled\\win32\\core\\coredb\\index.bdb\"/>\r\n"
                                    "\t</target>\r\n";

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST_F(CompileProject, AFirstRunCompilesTheWholeProject) {
    compile();
    for (const char* file :
         {"compiled/win32/core/lib/core.luc", "compiled/win32/data/lib/main.luc", "compiled/win32/data/lib/ui/menu.luc",
          "compiled/win32/data/settings/game.xmb", "compiled/win32/core/settings/engine.xmb",
          "compiled/win32/context.xmb", "compiled/win32/db/index.bdb", "compiled/win32/core/coredb/index.bdb",
          "compiled/win32/index.bdb", "compiled/win32/data/fonts/main.blb", "compiled/win32/core/fonts/debug.blb",
          "compiled/win32/db/ogg_info.blb", "compiled/win32/ogg_info_version.blb"})
        EXPECT_TRUE(exists(file)) << file;
    // Databases and font sources are no XML step's business.
    for (const char* file : {"compiled/win32/core/coredb/index.xmb", "compiled/win32/core/coredb/info.xmb",
                             "compiled/win32/core/coredb/unit/tank.xmb", "compiled/win32/data/fonts/fonts.xmb"})
        EXPECT_FALSE(exists(file)) << file;
    EXPECT_EQ(read("compiled/win32/data/fonts/main.blb"), "FONTN<font name=\"main\" size=\"16\"/>\n");
    EXPECT_EQ(read("compiled/win32/db/ogg_info.blb"), "OGGN\nmusic\nshot\n");

    EXPECT_EQ(report(), "<report platform=\"win32\">\r\n"
                        "\t<target path=\"compiled\\win32\\db\\ogg_info.blb\"/>\r\n"
                        "\t<target path=\"compiled\\win32\\index.bdb\">\r\n"
                        "\t\t<source path=\"db\\index.xml\"/>\r\n"
                        "\t\t<source path=\"compiled\\win32\\db\\index.bdb\"/>\r\n"
                        "\t\t<source path=\"core\\coredb\\index.xml\"/>\r\n"
                        "\t\t<source path=\"compiled\\win32\\core\\coredb\\index.bdb\"/>\r\n"
                        "\t</target>\r\n"
                        "\t<target path=\"compiled\\win32\\core\\fonts\\debug.blb\">\r\n"
                        "\t\t<source path=\"core\\fonts\\debug.fnt\"/>\r\n"
                        "\t</target>\r\n"
                        "\t<target path=\"compiled\\win32\\data\\fonts\\main.blb\">\r\n"
                        "\t\t<source path=\"data\\fonts\\main.fnt\"/>\r\n"
                        "\t</target>\r\n"
                        "\t<target path=\"compiled\\win32\\core\\lib\\core.luc\">\r\n"
                        "\t\t<source path=\"core\\lib\\core.lua\"/>\r\n"
                        "\t</target>\r\n"
                        "\t<target path=\"compiled\\win32\\data\\lib\\main.luc\">\r\n"
                        "\t\t<source path=\"data\\lib\\main.lua\"/>\r\n"
                        "\t</target>\r\n"
                        "\t<target path=\"compiled\\win32\\data\\lib\\ui\\menu.luc\">\r\n"
                        "\t\t<source path=\"data\\lib\\ui\\menu.lua\"/>\r\n"
                        "\t</target>\r\n"
                        "\t<target path=\"compiled\\win32\\compile_version.xml\"/>\r\n"
                        "</report>\r\n");
    EXPECT_EQ(kvl_test::expat_problem(report()), "");
    // The animation and cooking steps are off and keep their stored 0.
    EXPECT_EQ(stored_versions(), (Versions{2, 1, 0, 3, 1, 1, 0}));
}

TEST_F(CompileProject, ASecondRunCompilesNothingButStillEndsItsReport) {
    compile();
    const std::vector<std::string> log = compile_logged();
    EXPECT_EQ(compiled(log), Names{});
    EXPECT_TRUE(contains(log, "[DataCompiler] NATIVE DATA COMPILE")) << ::testing::PrintToString(log);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const std::string& line) { return line.rfind("FINISHED COMPILING (", 0) == 0; }));
    EXPECT_EQ(report(), "<report platform=\"win32\">\r\n" + database_target +
                            "\t<target path=\"compiled\\win32\\compile_version.xml\"/>\r\n"
                            "</report>\r\n");
}

TEST_F(CompileProject, TouchingOneLuaFileRecompilesOnlyIt) {
    compile();
    touch("data/lib/ui/menu.lua");
    const std::vector<std::string> log = compile_logged();
    EXPECT_EQ(compiled(log), Names{"data\\lib\\ui\\menu.lua"});
    EXPECT_EQ(report(), "<report platform=\"win32\">\r\n" + database_target +
                        "\t<target path=\"compiled\\win32\\data\\lib\\ui\\menu.luc\">\r\n"
                        "\t\t<source path=\"data\\lib\\ui\\menu.lua\"/>\r\n"
                        "\t</target>\r\n"
                        "\t<target path=\"compiled\\win32\\compile_version.xml\"/>\r\n"
                        "</report>\r\n");
}

TEST_F(CompileProject, SwitchingTheLuaModeRecompilesEveryLuaFile) {
    const Names every_lua{"core\\lib\\core.lua", "data\\lib\\main.lua", "data\\lib\\ui\\menu.lua"};
    settings.lua_mode = 1;
    compile();
    EXPECT_EQ(stored_versions().lua, -1);
    settings.lua_mode = 0;
    const std::vector<std::string> log = compile_logged();
    EXPECT_EQ(compiled(log), every_lua);
    EXPECT_TRUE(contains(log, "[Datacompiler] Lua blob version has changed, recompiling all lua files. "));
    EXPECT_EQ(stored_versions().lua, 1);
}

TEST_F(CompileProject, FilePatternsCompileOnlyMatchesAndLeaveTheVersionFile) {
    settings.file_patterns = {"data\\lib\\*", "core\\settings\\*"};
    const std::vector<std::string> log = compile_logged();
    // The Ogg information is no per-file step: patterns do not restrict it.
    EXPECT_EQ(compiled(log), (Names{"compiled\\win32\\db\\ogg_info.blb", "database db/index.xml",
                                    "database core\\coredb/index.xml", "data\\lib\\main.lua",
                                    "data\\lib\\ui\\menu.lua", "core\\settings\\engine.xml"}));
    EXPECT_TRUE(exists("compiled/win32/data/lib/main.luc"));
    EXPECT_TRUE(exists("compiled/win32/data/lib/ui/menu.luc"));
    EXPECT_TRUE(exists("compiled/win32/core/settings/engine.xmb"));
    EXPECT_FALSE(exists("compiled/win32/core/lib/core.luc"));
    EXPECT_FALSE(exists("compiled/win32/data/settings/game.xmb"));
    EXPECT_FALSE(exists("compiled/win32/data/fonts/main.blb"));
    EXPECT_FALSE(exists("compiled/win32/compile_version.xml"));
    EXPECT_NE(report().find("</report>"), std::string::npos);
}

TEST_F(CompileProject, AnXmlFileThatFailsKeepsTheOlderTwinAndTheOldVersionFile) {
    settings.fonts = false;
    compile();
    const std::string twin = read("compiled/win32/data/settings/game.xmb");
    ASSERT_FALSE(twin.empty());
    write("data/settings/game.xml", "<game speed=\"1\"><level name=\"intro\"></game>", 0);
    touch("data/settings/game.xml");

    settings.fonts = true;
    EXPECT_ANY_THROW(compile());
    EXPECT_EQ(read("compiled/win32/data/settings/game.xmb"), twin);
    // The run did not finish: the font version stays unstored and the report open.
    EXPECT_EQ(stored_versions().font, 0);
    EXPECT_EQ(report().find("</report>"), std::string::npos);
}

TEST_F(CompileProject, ASwitchedOffStepKeepsItsStoredVersion) {
    Versions stored{9, 9, 4, 9, 9, 9, 7};
    {
        kvl::DiskFileSystem files(folder.path());
        stored.write(files, "compiled\\win32\\compile_version.xml");
    }
    settings.xmls = false;
    compile();
    const Versions after = stored_versions();
    EXPECT_EQ(after.font, 2);
    EXPECT_EQ(after.lua, 1);
    EXPECT_EQ(after.ogg_info, 1);
    EXPECT_EQ(after.xmb, 9);
    EXPECT_EQ(after.animation, 4);
    EXPECT_EQ(after.physx_cooking, 7);
    EXPECT_FALSE(exists("compiled/win32/data/settings/game.xmb"));
}

TEST_F(CompileProject, AStepWithoutItsImplementationIsLeftOutLikeASwitchedOffOne) {
    datacompiler::install_steps({});
    settings.anims = true;
    settings.physx_cooking = true;
    compile();
    EXPECT_FALSE(exists("compiled/win32/data/fonts/main.blb"));
    EXPECT_FALSE(exists("compiled/win32/db/ogg_info.blb"));
    EXPECT_TRUE(exists("compiled/win32/data/lib/main.luc"));
    const Versions after = stored_versions();
    EXPECT_EQ(after.font, 0);
    EXPECT_EQ(after.ogg_info, 0);
    EXPECT_EQ(after.animation, 0);
    EXPECT_EQ(after.physx_cooking, 0);
}

TEST_F(CompileProject, CrossCompilingSwapsTheBlobsOfBigEndianTargetsOnly) {
    const struct {
        int32_t host;
        int32_t target;
        const char* directory;
        bool swapped;
    } cases[] = {
        {0, 1, "x360", true},
        {0, 2, "ps3", true},
        {1, 2, "ps3", false},
        {0, 0, "win32", false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder / "compiled");
        settings.host_platform = c.host;
        settings.target_platform = c.target;
        const std::vector<std::string> log = compile_logged();
        const std::string base = std::string("compiled/") + c.directory + "/";
        const std::string lua = read(base + "data/lib/main.luc");
        ASSERT_GT(lua.size(), 6u) << c.directory;
        // Byte 6 of a Lua chunk's header is 1 for little-endian code.
        EXPECT_EQ(lua[6], c.swapped ? 0 : 1) << c.directory;
        EXPECT_EQ(read(base + "data/fonts/main.blb").substr(0, 5), c.swapped ? "FONTS" : "FONTN") << c.directory;
        EXPECT_EQ(report().substr(0, report().find('\r')),
                  std::string("<report platform=\"") + c.directory + "\">");
        EXPECT_TRUE(contains(log, c.host == c.target ? "[DataCompiler] NATIVE DATA COMPILE"
                                                     : std::string("[DataCompiler] CROSS COMPILING FOR ") +
                                                           c.directory))
            << c.directory;
        EXPECT_TRUE(exists(base + "compile_version.xml")) << c.directory;
    }
}

TEST_F(CompileProject, AnUnknownTargetHasAnEmptyPlatformNameAndEndsTheRun) {
    settings.target_platform = 7;
    kvl::LogCapture capture;
    EXPECT_THROW(compile(), kvl::ErrorWithCStack);
    EXPECT_TRUE(capture.contains("INF", "[DataCompiler] CROSS COMPILING FOR \n"));
    EXPECT_EQ(report().substr(0, report().find('\n') + 1), "<report platform=\"\">\r\n");
    EXPECT_FALSE(exists("compiled"));
}

TEST_F(CompileProject, FontsOnlyCountAsCompiledWhenStrictlyNewerThanTheirSource) {
    compile();
    const struct {
        int blob_seconds;
        bool recompiled;
    } cases[] = {{5, true}, {6, false}, {4, true}};
    for (const auto& c : cases) {
        set_time("data/fonts/main.fnt", 5);
        set_time("compiled/win32/data/fonts/main.blb", c.blob_seconds);
        set_time("compiled/win32/core/fonts/debug.blb", 100);
        const Names expected = c.recompiled ? Names{"data\\fonts\\main.fnt"} : Names{};
        EXPECT_EQ(compiled(compile_logged()), expected) << c.blob_seconds;
    }
    // A full rebuild takes every font, whatever its time.
    settings.full_rebuild = true;
    const Names all = compiled(compile_logged());
    EXPECT_TRUE(contains(all, "data\\fonts\\main.fnt"));
    EXPECT_TRUE(contains(all, "core\\fonts\\debug.fnt"));
}

TEST_F(CompileProject, ReportPathsAreEscapedSoThatTheReportParses) {
    write("data/lib/a&b<c\"d.lua", "return 1", 0);
    compile();
    const std::string text = report();
    EXPECT_NE(text.find("\t\t<source path=\"data\\lib\\a&amp;b&lt;c&quot;d.lua\"/>\r\n"), std::string::npos)
        << text;
    // Ordinary paths are written as they are.
    EXPECT_NE(text.find("\t\t<source path=\"data\\lib\\main.lua\"/>\r\n"), std::string::npos);
    EXPECT_EQ(kvl_test::expat_problem(text), "");
}

TEST_F(CompileProject, UnlockingAReportThatIsNotLockedFails) {
    datacompiler::Context context(settings);
    try {
        context.unlock_report();
        FAIL() << "unlocked a report that was not locked";
    } catch (const kvl::ErrorWithCStack& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("_report_locked"), std::string::npos) << text;
        EXPECT_NE(text.find("attempt to unlock report that is not locked"), std::string::npos) << text;
    }
    context.lock_report();
    context.unlock_report();
}

TEST_F(CompileProject, AFirstRunLogsEveryChangedVersion) {
    kvl::LogCapture capture;
    const datacompiler::Context context(settings);
    for (const char* line : {"[Datacompiler] Font blob version has changed, recompiling all fonts. \n",
                             "[Datacompiler] Lua blob version has changed, recompiling all lua files. \n",
                             "[Datacompiler] Animation blob version has changed, recompiling all animations. \n",
                             "[Datacompiler] XMB blob version has changed, recompiling all xmb files. \n",
                             "[Datacompiler] Ogg size blob version has changed, recompiling ogg size cache.\n",
                             "[Datacompiler] Database version has changed, recompiling database index\n",
                             "[Datacompiler] Physx cooking blob version has changed, recooking all physics.\n"})
        EXPECT_TRUE(capture.contains("INF", line)) << line;
}

TEST_F(CompileProject, AFontThatFailsToConvertLeavesNoBlobThatCountsAsCurrent) {
    datacompiler::Steps steps;
    steps.font_converter = [](kvl::Archive&, bool) -> datacompiler::Bytes {
        throw kvl::ErrorWithCStack("Cannot read font");
    };
    steps.ogg_info_builder = kvl_test::ogg_stand_in;
    datacompiler::install_steps(steps);
    EXPECT_THROW(compile(), kvl::ErrorWithCStack);
    EXPECT_FALSE(exists("compiled/win32/core/fonts/debug.blb"));

    steps.font_converter = kvl_test::font_stand_in;
    datacompiler::install_steps(steps);
    const Names again = compiled(compile_logged());
    EXPECT_TRUE(contains(again, "core\\fonts\\debug.fnt"));
}

TEST_F(CompileProject, IncludedDocumentsResolveUnderTheCompilersRoot) {
    write("data/settings/with_parts.xml",
          "<settings><xi:include href=\"parts.xml#xpointer(/r/x)\"/><item/></settings>", 0);
    write("data/settings/parts.xml", "<r><x a=\"1\"/><y/></r>", 0);
    compile();
    EXPECT_EQ(kvl::VirtualFileSystem::instance(), nullptr);

    kvl::DiskFileSystem files(folder.path());
    kvl::Archive twin = files.open("compiled/win32/data/settings/with_parts.xmb", "r", "", 0);
    ASSERT_TRUE(kvl::is_valid_archive(twin));
    kvl::XMLDocument document;
    ASSERT_TRUE(document.read_compiled(twin));
    ASSERT_EQ(document.num_children(), 2);
    EXPECT_EQ(document.child(0)->name(), kvl::idstring("x"));
    EXPECT_EQ(document.child(1)->name(), kvl::idstring("item"));
}

} // namespace
