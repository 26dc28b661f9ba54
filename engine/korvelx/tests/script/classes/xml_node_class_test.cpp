// Scripts walk parsed XML through "XMLNode" handles: a document from
// parse_xml belongs to the scripts holding it.
#include "../script_test_support.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/xml/xml_node.h"
#include "korvelx/script/classes/script_filesystem.h"
#include "korvelx/script/classes/xml_node_iterator.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvl::script_test::eval;
using kvl::script_test::run;

class XMLNodeScript : public ::testing::Test {
protected:
    XMLNodeScript() {
        files.push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, "fs");
        lua_pushstring(L, "nodes.xml");
        lua_setfield(L, LUA_GLOBALSINDEX, "fixture");
        run(L, "doc = fs:parse_xml(fixture)");
    }

    static std::unique_ptr<kvl::FileSystem> fixture_stack() {
        auto stack = std::make_unique<kvl::PriorityFileSystem>();
        stack->mount("", new kvl::DiskFileSystem(std::string(KVL_TEST_DATA_DIR) + "/script_classes/"), 400, false,
                     true);
        return stack;
    }

    kvl::VirtualFileSystem vfs{fixture_stack()};
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    kvl::ScriptFileSystem files;
};

TEST_F(XMLNodeScript, NamesParametersAndChildren) {
    const std::pair<const char*, const char*> cases[] = {
        {"doc:name()", "root"},
        {"doc.type_name", "XMLNode"},
        {"doc:parameter('kind')", "top"},
        {"doc:parameter('none')", ""},
        {"doc:has_parameter('size')", "true"},
        {"doc:has_parameter('none')", "false"},
        {"doc:has_parameter(nil)", "false"},
        {"doc:parameter_map().size", "3"},
        {"doc:parameters().kind", "top"},
        {"doc:num_children()", "5"},
        {"doc:child(0):name()", "a"},
        {"doc:child(doc:num_children())", "nil"},
        {"doc:child(-1)", "nil"},
        {"doc:child(1):parameter('name')", "first"},
        {"doc:child(0):num_children()", "2"},
        {"doc:child(0):child(0):name()", "#text"},
        {"#doc:child(0):child_vector()", "1"},
        {"doc:child(0):child_vector()[1]:name()", "b"},
        {"doc:child(3):data()", "xy"},
        {"doc:child(3):data(true)", "xy"},
        {"doc:child(1):line()", "3"},
        {"doc:child(0) == doc:child(0)", "true"},
        {"doc:child(0) == doc:child(1)", "false"},
        {"rawequal(doc:child(0), doc:child(0))", "false"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(eval(L, code), expected) << code;
    EXPECT_NE(eval(L, "doc:file()").find("nodes.xml"), std::string::npos);
    EXPECT_EQ(eval(L, "fs:config_exists('nodes')"), "true");
    EXPECT_EQ(eval(L, "fs:config_exists('nodes.xml')"), "true");
    EXPECT_EQ(eval(L, "fs:config_exists('other')"), "false");
    EXPECT_EQ(eval(L, "table.concat(fs:list_config_files(''), ',')"), "nodes.xml");
}

TEST_F(XMLNodeScript, LoopsVisitEveryKindOfChild) {
    run(L, R"(
        seen = {}
        for child in doc:child(0):children() do seen[#seen + 1] = child:name() end
        named = {}
        doc:for_each("b", function(b) named[#named + 1] = b:parameter("name") end)
        elements = {}
        for _, child in ipairs(doc:child_vector()) do elements[#elements + 1] = child:name() end
    )");
    EXPECT_EQ(eval(L, "table.concat(seen, ',')"), "#text,b");
    EXPECT_EQ(eval(L, "table.concat(named, ',')"), "first,second");
    EXPECT_EQ(eval(L, "table.concat(elements, ',')"), "a,b,b,c,d");
}

TEST_F(XMLNodeScript, LoopKeepsTheDocumentWhileItRuns) {
    run(L, R"(
        seen = {}
        local loop_node = doc
        doc = nil
        for child in loop_node:children() do
            loop_node = nil
            collectgarbage()
            collectgarbage()
            seen[#seen + 1] = child:name()
        end
    )");
    EXPECT_EQ(eval(L, "table.concat(seen, ',')"), "a,b,b,c,d");
}

TEST_F(XMLNodeScript, DroppingTheDocumentKillsItsNodes) {
    run(L, R"(
        kept = doc:child(1)
        doc = nil
        collectgarbage()
        collectgarbage()
    )");
    EXPECT_EQ(eval(L, "kept:alive()"), "false");
    EXPECT_EQ(eval(L, "tostring(kept)"), "[XMLNode NULL]");
    EXPECT_ANY_THROW(run(L, "kept:name()"));
}

TEST_F(XMLNodeScript, ForEachStopsWhenTheCallbackDropsTheDocument) {
    run(L, R"(
        calls = 0
        local node = doc:child(4)
        doc = nil
        node:for_each("b", function()
            calls = calls + 1
            collectgarbage()
            collectgarbage()
        end)
        node_alive = node:alive()
    )");
    EXPECT_EQ(eval(L, "calls"), "1");
    EXPECT_EQ(eval(L, "node_alive"), "false");
}

TEST_F(XMLNodeScript, MissingFileGivesTheEmptyNode) {
    run(L, "missing = fs:parse_xml('no/such/file.xml')");
    EXPECT_EQ(eval(L, "missing:name()"), "");
    EXPECT_EQ(eval(L, "missing:num_children()"), "0");
    EXPECT_EQ(eval(L, "missing:file()"), "");
    run(L, "forced = fs:force_parse_xml(fixture)");
    EXPECT_EQ(eval(L, "forced:name()"), "root");
}

// Assigning one node over another copies its content; the target keeps
// the handles scripts hold on it, its key and its extension.
TEST_F(XMLNodeScript, AssignedNodeKeepsItsScriptIdentity) {
    run(L, R"(
        source = doc:child(2)
        target = doc:child(0)
        target:set_extension({mark = 7})
        key_before = target:key()
    )");
    lua_getglobal(L, "source");
    auto* source = kvl::script::reference_cast<kvl::XMLNode>(L, -1);
    lua_getglobal(L, "target");
    auto* target = kvl::script::reference_cast<kvl::XMLNode>(L, -1);
    lua_pop(L, 2);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    kvl::XMLNode* parent = target->parent();
    *target = *source;
    *target = *target;
    EXPECT_EQ(target->parent(), parent);
    const std::pair<const char*, const char*> cases[] = {
        {"target:alive()", "true"},
        {"target:key() == key_before", "true"},
        {"target:key() == source:key()", "false"},
        {"target == source", "false"},
        {"target:extension().mark", "7"},
        {"source:extension()", "nil"},
        {"target:name()", "b"},
        {"target:parameter('name')", "second"},
        {"target:num_children()", "1"},
        {"target:child(0):name()", "#text"},
        {"target:data()", "y"},
        {"doc:child(0):parameter('name')", "second"},
        {"source:parameter('name')", "second"},
        {"source:data()", "y"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(eval(L, code), expected) << code;
}

// A loop's state holds a host pointer: saving writes nothing of it, loading
// reads nothing and leaves the iterator as it is.
TEST(XMLNodeIteratorArchive, SavesAndLoadsNothing) {
    const std::vector<kvl::XMLNode*> children(3, nullptr);
    kvl::XMLNodeIterator iterator(children);
    iterator.position = 1;
    kvl::Archive archive("stream", new kvl::MemoryDataStore, 0, 0, true);
    iterator.save(archive);
    EXPECT_EQ(archive.position(), 0u);
    EXPECT_EQ(archive.size(), 0u);
    archive.checked_write("\x01\x02", 2);
    archive.set_position(0, 0);
    kvl::XMLNodeIterator loaded;
    loaded.load(archive);
    EXPECT_EQ(archive.position(), 0u);
    EXPECT_EQ(loaded.children, nullptr);
    EXPECT_EQ(loaded.position, -1);
}

} // namespace
