// The localizer: string files and "strings" entries of the main database,
// groups, and the post-processors of the main and the loading interpreter.
#include "../../../korvelx/tests/files/temp_folder.h"
#include "../../../korvelx/tests/script/script_test_support.h"

#include "context/localizer.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/threads/thread_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

using kvl::idstring;
using kvl::script_test::eval;
using kvl::script_test::run;

const char* const INFO = R"(<database name="game">
    <declare_property name="localization" values="en,de"/>
    <resolution_order property0="localization"/>
</database>
)";

const char* const INDEX = R"(<database>
    <entry type="strings" name="menu" extension="xml" path="strings/menu_en.xml">
        <property key="localization" value="en"/>
    </entry>
    <entry type="strings" name="menu" extension="xml" path="strings/menu_de.xml">
        <property key="localization" value="de"/>
    </entry>
    <entry type="strings" name="ui.menu" extension="xml" path="strings/ui.xml"/>
</database>
)";

std::string strings(const std::string& body) { return "<strings>" + body + "</strings>\n"; }

class LocalizerTest : public ::testing::Test {
protected:
    LocalizerTest() {
        kvl::ThreadRegistry::register_thread(kvl::MAIN_THREAD);
        folder.write("db/info.xml", INFO);
        folder.write("db/index.xml", INDEX);
        folder.write("db/strings/menu_en.xml", strings(R"(<string id="start" value="Start"/>)"
                                                       R"(<string id="quit" value="Quit"/>)"));
        folder.write("db/strings/menu_de.xml", strings(R"(<string id="start" value="Los"/>)"));
        folder.write("db/strings/ui.xml", strings(R"(<string id="ui" value="from the database"/>)"));
        disk = std::make_unique<kvl::DiskFileSystem>(folder.path());
        files.mount("", disk.get(), 0, false, false);
        database = std::make_unique<kvl::MainDatabase>(false, &files, "db");
        EXPECT_TRUE(database->load());
        database->set_global(idstring("localization"), idstring("en"));
        database->set_readonly(true);

        localizer = Localizer::instance();
        Localizer::publish(L);
    }
    ~LocalizerTest() override {
        // Before the interpreter that holds its post-processor.
        delete Localizer::instance();
        kvl::ThreadRegistry::unregister_thread(kvl::MAIN_THREAD);
    }

    // A string file in the temporary folder, by its absolute path.
    std::string file(const std::string& name, const std::string& body) {
        folder.write(name, strings(body));
        return folder / name;
    }
    std::string load(const std::string& source, const std::string& group = "") {
        return eval(L, "Localizer:load('" + source + "'" + (group.empty() ? "" : ", '" + group + "'") + ")");
    }
    std::string lookup(const std::string& id) { return eval(L, "Localizer:lookup('" + id + "')"); }

    kvl_test::TempFolder folder;
    std::unique_ptr<kvl::DiskFileSystem> disk;
    kvl::PriorityFileSystem files;
    std::unique_ptr<kvl::MainDatabase> database;
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    Localizer* localizer = nullptr;
};

TEST_F(LocalizerTest, LoadsStringFilesAndDatabaseEntries) {
    const std::string path = file("a.xml", R"(<string id="yes" value="Yes"/><string value="no id"/>)"
                                           R"(<string id="empty" value=""/><other id="x" value="y"/>)");
    EXPECT_EQ(load(path), "true");
    EXPECT_EQ(lookup("yes"), "Yes");
    EXPECT_EQ(eval(L, "Localizer:exists('empty')"), "false");
    EXPECT_EQ(eval(L, "Localizer:exists('x')"), "false");

    // A bare name is the main database's "strings" entry for the globals.
    EXPECT_EQ(load("menu"), "true");
    EXPECT_EQ(lookup("start"), "Start");
    EXPECT_EQ(lookup("quit"), "Quit");

    EXPECT_EQ(load("missing"), "false");
    EXPECT_EQ(load(folder / "none.xml"), "false");
}

// A value whose bytes are not UTF-8 in a file that says it is: the file
// loads nothing, and the ERR names the file and the string's id.
TEST_F(LocalizerTest, AValueThatIsNotUtf8NamesTheFileAndTheStringId) {
    const struct {
        const char* name;
        const char* bytes;
    } cases[] = {
        {"bom.xml", "\xEF\xBB\xBF<strings><string id=\"ok\" value=\"fine\"/>\n"
                    "<string id=\"greeting\" value=\"caf\xC3(\"/></strings>\n"},
        {"declared.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><strings>\n"
                         "<string value=\"\xE2\x82\" id=\"after\"/><string id=\"greeting\" value=\"\xF8\"/></strings>"},
    };
    for (const auto& c : cases) {
        folder.write(c.name, c.bytes);
        kvl::LogCapture log;
        EXPECT_EQ(load(folder / c.name), "false") << c.name;
        const std::string line = log.lines().empty() ? std::string() : log.lines().back().text;
        EXPECT_TRUE(log.contains("ERR", "[Localizer] File " + (folder / c.name) + " is damaged: ")) << line;
        EXPECT_NE(line.find("Archive not utf-8 encoded"), std::string::npos) << line;
        EXPECT_EQ(eval(L, "Localizer:exists('ok')"), "false") << c.name;
    }
    // The bad byte sits in the value of the string with id "greeting"; in
    // the second file the id comes after the bad value, so the element is
    // named by what was read of it.
    kvl::LogCapture log;
    load(folder / "bom.xml");
    EXPECT_TRUE(log.contains("ERR", "bom.xml (2): Archive not utf-8 encoded in <string id=\"greeting\"> at its attribute value"));
    load(folder / "declared.xml");
    EXPECT_TRUE(log.contains("ERR", "declared.xml (2): Archive not utf-8 encoded in <string> at its attribute value"));
}

TEST_F(LocalizerTest, NameWithDotIsNeverADatabaseEntry) {
    EXPECT_EQ(load("ui.menu"), "false");
    EXPECT_EQ(eval(L, "Localizer:exists('ui')"), "false");
}

TEST_F(LocalizerTest, SourceIsReadOnceUntilFlush) {
    const std::string path = file("a.xml", R"(<string id="t" value="first"/>)");
    EXPECT_EQ(load(path), "true");
    file("a.xml", R"(<string id="t" value="second"/>)");
    EXPECT_EQ(load(path), "true");
    EXPECT_EQ(lookup("t"), "first");

    run(L, "Localizer:flush()");
    EXPECT_EQ(eval(L, "Localizer:exists('t')"), "false");
    EXPECT_EQ(load(path), "true");
    EXPECT_EQ(lookup("t"), "second");
}

TEST_F(LocalizerTest, LastSourceWinsAndGroupsListEachIdentifierOnce) {
    const std::string a = file("a.xml", R"(<string id="t" value="from a"/><string id="u" value="u"/>)");
    const std::string b = file("b.xml", R"(<string id="t" value="from b"/>)");
    EXPECT_EQ(load(a, "g"), "true");
    EXPECT_EQ(load(b, "g"), "true");
    EXPECT_EQ(lookup("t"), "from b");
    // t was filed twice: listed once, where it was first filed.
    EXPECT_EQ(eval(L, "table.concat(Localizer:ids('g'), ',')"), "t,u");
    EXPECT_EQ(eval(L, "#Localizer:ids('unknown')"), "0");
    EXPECT_TRUE(localizer->ids(idstring()).empty());
}

TEST_F(LocalizerTest, ClassIdentity) {
    EXPECT_EQ(eval(L, "tostring(Localizer.type_id)"), "userdata: 0x1d846e00");
    EXPECT_EQ(localizer->type_id(), 0x1D846E00u);
    EXPECT_TRUE(localizer->is_a(0x1D846E00u));
    EXPECT_TRUE(localizer->is_a(0x24AA91u));
    EXPECT_FALSE(localizer->is_a(0x4C6F6361u));
}

TEST_F(LocalizerTest, UnknownIdentifierWarnsEachTime) {
    kvl::LogCapture capture;
    EXPECT_EQ(lookup("nothing"), "");
    EXPECT_EQ(lookup("nothing"), "");
    int warnings = 0;
    for (const kvl::LogCapture::Line& line : capture.lines())
        warnings += line.channel == "WRN" && line.text == "[Application::Localizer] Identifier not found nothing\n";
    EXPECT_EQ(warnings, 2);
}

TEST_F(LocalizerTest, PostProcessorRewritesTexts) {
    localizer->add(idstring("t"), "text", idstring());
    run(L, "Localizer:set_post_processor(function(text) return '<' .. text .. '>' end)");
    EXPECT_EQ(lookup("t"), "<text>");
    EXPECT_EQ(localizer->text(idstring("t")), "<text>");
    run(L, "Localizer:set_post_processor(function(text) return 42 end)");
    EXPECT_EQ(lookup("t"), "42");
    run(L, "Localizer:set_post_processor(function(text) return {} end)");
    EXPECT_EQ(lookup("t"), "");
    run(L, "Localizer:set_post_processor(nil)");
    EXPECT_EQ(lookup("t"), "text");
}

// A post-processor that flushes the strings, drops itself and looks up
// again while its own lookup runs: the text it was given stays whole and
// the nested lookup finds nothing left.
TEST_F(LocalizerTest, APostProcessorFlushingAndDroppingItselfKeepsItsText) {
    localizer->add(idstring("t"), "text", idstring());
    run(L, R"(Localizer:set_post_processor(function(text)
        Localizer:flush()
        Localizer:set_post_processor(nil)
        collectgarbage()
        return text .. '|' .. Localizer:lookup("t")
    end))");
    EXPECT_EQ(lookup("t"), "text|");
    EXPECT_EQ(lookup("t"), "");
}

TEST_F(LocalizerTest, FailingPostProcessorReportsItsScriptStackAndKeepsTheStack) {
    localizer->add(idstring("t"), "text", idstring());
    kvl::script::State(L).run_string("local function check(text)\n  error('bad text ' .. text)\nend\n"
                                     "Localizer:set_post_processor(function(text)\n  local checked = check(text)\n  return checked\nend)\n");
    lua_settop(L, 0);
    lua_pushinteger(L, 3);
    std::string report;
    try {
        localizer->text(idstring("t"), L);
    } catch (const kvl::LuaRuntimeError& error) {
        report = error.what();
    }
    EXPECT_NE(report.find(":2: bad text text\n\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  error('bad text ' .. text)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("SCRIPT STACK"), std::string::npos) << report;
    EXPECT_NE(report.find("\ncheck()", report.find("SCRIPT STACK")), std::string::npos) << report;
    EXPECT_NE(report.find("\n  local checked = check(text)\n", report.find("SCRIPT STACK")), std::string::npos)
        << report;
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tointeger(L, 1), 3);
}

TEST_F(LocalizerTest, LoadingInterpreterHasItsOwnPostProcessor) {
    localizer->add(idstring("t"), "text", idstring());
    run(L, "Localizer:set_post_processor(function(text) return 'main ' .. text end)");
    std::string on_loading_thread;
    std::thread loading([&] {
        kvl::ThreadRegistry::register_thread(kvl::LOADING_THREAD);
        {
            kvl::LuaInterpreter loader{kvl::LOADING_THREAD, true, false, false, kvl::LUA_ALLOCATOR_PLAIN};
            lua_State* S = loader.state();
            run(S, "post = function(text) return 'loading ' .. text end");
            lua_getglobal(S, "post");
            localizer->set_post_processor(S, -1);
            lua_pop(S, 1);
            on_loading_thread = localizer->text(idstring("t"));
        }
        kvl::ThreadRegistry::unregister_thread(kvl::LOADING_THREAD);
    });
    loading.join();
    EXPECT_EQ(on_loading_thread, "loading text");
    EXPECT_EQ(lookup("t"), "main text");
}

TEST_F(LocalizerTest, PostProcessorOnAnotherThreadIsRefused) {
    std::string error;
    std::thread other([&] {
        kvl::LuaInterpreter own{1, true, false, false, kvl::LUA_ALLOCATOR_PLAIN};
        lua_State* S = own.state();
        lua_pushnil(S);
        try {
            localizer->set_post_processor(S, -1);
        } catch (const kvl::ErrorWithCStack& failure) {
            error = failure.what();
        }
    });
    other.join();
    EXPECT_NE(error.find("Unknown thread used for Localizer:set_post_processor"), std::string::npos) << error;
}

} // namespace
