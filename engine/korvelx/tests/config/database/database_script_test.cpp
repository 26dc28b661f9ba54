// The script classes "Database" and "DatabaseEntry" driven by a tool script.
#include "../../script/values/values_test_support.h"
#include "../../version_control/svn_workspace.h"
#include "database_test_support.h"

#include "korvelx/config/database/database_script.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/script/interpreter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kvl::idstring;
using kvl::script_test::eval;
using kvl::script_test::run;
using kvl_test::DatabaseCopy;

class DatabaseScript : public ::testing::Test {
protected:
    DatabaseScript() {
        EXPECT_TRUE(copy.db().load());
        copy.db().set_global(idstring("platform"), idstring("win32"));
        main = std::make_unique<kvl::MainDatabase>(false, copy.files.get(), "project");
        EXPECT_TRUE(main->load());
        main->set_global(idstring("platform"), idstring("win32"));
        main->set_readonly(true);

        kvl::Node::register_script_class();
        lua_register(L, "try_call", kvl::values_test::try_call);
        run(L, kvl::values_test::CASE_HELPERS);
        copy.db().push(L);
        lua_setglobal(L, "db");
        kvl::set_database_global(L);
    }

    DatabaseCopy copy;
    std::unique_ptr<kvl::MainDatabase> main;
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(DatabaseScript, ToolScriptEditsAWriteableDatabase) {
    const std::string index = copy.read("index.xml");
    kvl::values_test::run_case_script(L, std::string(KVL_TEST_DATA_DIR) + "/database/scripts/tool_cases.lua",
                                      "tool_cases.lua");
    // "save" writes the local changes only.
    EXPECT_EQ(copy.read("index.xml"), index);
    EXPECT_EQ(copy.local_xml(), "local: ADD unit/g/ghost_win32.xml; MODIFY unit/g/ghost_win32.xml; ADD unit/h/heavy.xml; "
                                "MODIFY unit/h/heavy.xml; REMOVE unit/tank.xml; REMOVE unit/s/scout.xml;");
    EXPECT_TRUE(copy.exists("unit/tank.xml"));
    // The scripts' edits reach the database itself.
    EXPECT_TRUE(copy.db().contains(idstring("unit"), idstring("heavy"), kvl::KeyValuePairs()));
}

TEST_F(DatabaseScript, GlobalIsNilWithoutAMainDatabase) {
    main.reset();
    kvl::set_database_global(L);
    EXPECT_EQ(eval(L, "Database"), "nil");
}

TEST_F(DatabaseScript, EntryHandlesOwnTheirCopies) {
    // A script copy is independent of the entry in the database and dies with its last handle.
    run(L, "e = db:lookup('unit', 'tank')");
    EXPECT_EQ(eval(L, "e:alive()"), "true");
    EXPECT_EQ(eval(L, "e == db:lookup('unit', 'tank')"), "false");
    run(L, "e = nil collectgarbage('collect')");
    EXPECT_EQ(eval(L, "db:lookup('unit', 'tank'):name()"), "tank");
}

// Commits and reverts of scripts against a real repository.
TEST(DatabaseScriptVersionControl, CommitAndRevertChanges) {
    kvl_test::SvnWorkspace ws;
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    ws.db().push(L);
    lua_setglobal(L, "db");

    const std::string tank = ws.read("unit/t/tank.xml");
    run(L, R"(
        tank = db:lookup("unit", "tank")
        local file = db:open(tank, "w") file:write("<changed/>") file:close()
        db:save()
    )");
    EXPECT_EQ(eval(L, "#db:local_changes()"), "1");
    EXPECT_EQ(eval(L, "db:revert_changes(tank)"), "true");
    EXPECT_EQ(eval(L, "#db:local_changes()"), "0");
    EXPECT_EQ(ws.read("unit/t/tank.xml"), tank);

    run(L, R"(
        local smoke = db:add("effect", "smoke", {}, "effect")
        local file = db:open(smoke, "w") file:write("<effect/>") file:close()
        db:save()
    )");
    EXPECT_EQ(eval(L, "db:commit_changes('Smoke from a script', {})"), "SUCCESS");
    EXPECT_EQ(eval(L, "#db:local_changes()"), "0");
    EXPECT_NE(ws.svn({"log", "-v", "-r", "HEAD", ws.repository_url}).find("Smoke from a script"), std::string::npos);
}

} // namespace
