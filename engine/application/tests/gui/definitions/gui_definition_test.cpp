// Gui definitions built by a running game's script: a definition that leads
// back to itself through "gui" nodes, one that makes no object, and a node
// of no known kind; each logs one "ERR" line and builds what it can.
#include "../../application/application_fixture.h"
#include "../gui_definition_entries.h"

#include "gui/gui.h"
#include "world/world.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <string>

namespace gui_definition_tests {

using kvl_test::error_line_count;
using kvl_test::gui_entry;

class GuiDefinitionTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_game_context();
        write_project_database();
        write_start("compiled/win32/index.bdb",
                    kvl_test::compiled_index_with_sound({gui_entry("self"), gui_entry("a"), gui_entry("b"),
                                                         gui_entry("empty"), gui_entry("odd")}));
        // "self" names itself inside a panel; "a" and "b" name each other.
        write_start("db/gui/self.xml",
                    R"(<gui><panel name_s="outer"><gui object="self"/><rect/></panel><rect name_s="after"/></gui>)");
        write_start("db/gui/a.xml", R"(<gui><rect name_s="in_a"/><gui object="b" name_s="from_b"/></gui>)");
        write_start("db/gui/b.xml", R"(<gui><gui object="a"/><rect name_s="in_b"/></gui>)");
        write_start("db/gui/empty.xml", R"(<gui><script><![CDATA[_G.empty_ran = true]]></script></gui>)");
        write_start("db/gui/odd.xml", R"(<gui><button name_s="b"/><rect name_s="r" x="3"/></gui>)");
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        gui::Gui* gui = World::instance()->gui();
        ASSERT_NE(gui, nullptr);
        // Preloading logs its own line for the cycles; only the build is counted.
        for (const char* name : {"self", "a", "b", "empty", "odd"})
            gui->preload_cache().preload(kvl::idstring(name));
        run("p = World:gui():create_screen_workspace():panel()");
    }
};

TEST_F(GuiDefinitionTest, ADefinitionNamingItselfLogsOnceAndThatNodeBuildsNothing) {
    kvl::LogCapture log;
    EXPECT_EQ(run("local o = p:gui('self') return o:name() .. ' ' .. p:num_children() .. ' ' .. o:num_children()"),
              "outer 2 1");
    EXPECT_EQ(error_line_count(log), 1);
    EXPECT_TRUE(log.contains("ERR", "Gui self builds itself through its own gui nodes; the node builds nothing."));
}

TEST_F(GuiDefinitionTest, DefinitionsNamingEachOtherStopWhereTheyMeetAgain) {
    kvl::LogCapture log;
    // a: its rect, then b built into the same panel: b's own "a" builds
    // nothing, so b's first object is its rect, named by a's "gui" node.
    EXPECT_EQ(run("local o = p:gui('a') local e = o:script() "
                  "return o:name() .. ' ' .. p:num_children() .. ' ' .. e.from_b:name() .. ' ' .. "
                  "tostring(e.from_b == p:child(1)) .. ' ' .. tostring(e.in_b)"),
              "in_a 2 from_b true nil");
    EXPECT_EQ(error_line_count(log), 1);
    EXPECT_TRUE(log.contains("ERR", "Gui a builds itself through its own gui nodes; the node builds nothing."));
}

TEST_F(GuiDefinitionTest, ADefinitionWithoutObjectsRunsItsScriptAndGivesNil) {
    kvl::LogCapture log;
    EXPECT_EQ(run("return tostring(p:gui('empty', {x = 1})) .. ' ' .. tostring(empty_ran) .. ' ' .. p:num_children()"),
              "nil true 0");
    EXPECT_EQ(error_line_count(log), 1);
    EXPECT_TRUE(log.contains("ERR", "Gui empty makes no object at its top level; nothing is returned."));
}

TEST_F(GuiDefinitionTest, AnUnknownNodeLogsItsNameAndTheRestIsBuilt) {
    kvl::LogCapture log;
    EXPECT_EQ(run("local o = p:gui('odd') return o:name() .. ' ' .. o:x() .. ' ' .. p:num_children() .. ' ' .. "
                  "tostring(o:script().b)"),
              "r 3 1 nil");
    EXPECT_EQ(error_line_count(log), 1);
    EXPECT_TRUE(log.contains("ERR", "Gui definition node button is not known; it is skipped."));
}

TEST_F(GuiDefinitionTest, ANameThatIsNoTextIsAScriptError) {
    EXPECT_NE(run("p:gui({})").find("[Lua] Panel:gui argument 2 (name) needs a gui definition's name, got table"),
              std::string::npos);
}

} // namespace gui_definition_tests
