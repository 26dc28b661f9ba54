// Whole compile runs over the fixture project: what a run compiles, skips,
// reports and stores, for native and cross targets.
#include "compile_project.h"
#include "expat_parser.h"

#include "datacompiler/context.h"
#include "datacompiler/report.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/workmanager.h"

#include <algorithm>

namespace {

using datacompiler::Versions;
using kvl_test::CompileProject;
using Names = std::vector<std::string>;

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST_F(CompileProject, ASecondRunCompilesNothingButStillEndsItsReport) {
    compile();
    const std::vector<std::string> log = compile_logged();
    EXPECT_EQ(compiled(log), Names{});
    EXPECT_TRUE(contains(log, "[DataCompiler] NATIVE DATA COMPILE")) << ::testing::PrintToString(log);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const std::string& line) { return line.rfind("FINISHED COMPILING (", 0) == 0; }));
    EXPECT_EQ(report(), "<report platform=\"win32\">\r\n"
                        "\t<target path=\"compiled\\win32\\compile_version.xml\"/>\r\n"
                        "</report>\r\n");
}

TEST_F(CompileProject, TouchingOneLuaFileRecompilesOnlyIt) {
    compile();
    touch("data/lib/ui/menu.lua");
    const std::vector<std::string> log = compile_logged();
    EXPECT_EQ(compiled(log), Names{"data\\lib\\ui\\menu.lua"});
    EXPECT_EQ(report(), "<report platform=\"win32\">\r\n"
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
    EXPECT_EQ(compiled(log), (Names{"compiled\\win32\\db\\ogg_info.blb", "data\\lib\\main.lua",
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

} // namespace
