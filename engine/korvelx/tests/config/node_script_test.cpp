// The script class "Node" driven by real scripts.
#include "../script/script_test_support.h"
#include "config_node_support.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kvl::idstring;
using kvl::Node;
using kvl::script_test::eval;
using kvl::script_test::run;

class NodeScript : public ::testing::Test {
protected:
    // The class exists in scripts once the engine has made its first node.
    NodeScript() { Node::register_script_class(); }

    // The main interpreter: it caches the userdata of engine-owned nodes.
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();

    void set_global(const char* name, Node& node) {
        node.push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    Node* global_node(const char* name) {
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        Node* node = kvl::script::reference_cast<Node>(L, -1);
        lua_pop(L, 1);
        return node;
    }
    // The script error a chunk raises (caught as a script catches it), or ""
    // when it runs.
    std::string error_of(const std::string& code) {
        const int top = lua_gettop(L);
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) == 0) {
            lua_settop(L, top);
            return std::string();
        }
        const std::string message = lua_tostring(L, -1);
        lua_settop(L, top);
        kvl::forget_kept_lua_exception(L);
        return message;
    }
};

TEST_F(NodeScript, TreeBuiltByAScriptWritesAsXml) {
    run(L, "a = Node('a') a:make_child('b'):set_parameter('x', 1)");
    const std::string xml = "<a>\n    <b x=\"1\"/>\n</a>\n";
    EXPECT_EQ(eval(L, "a:to_xml()"), xml);
    EXPECT_EQ(eval(L, "tostring(a)"), xml);
    EXPECT_EQ(eval(L, "a:tostring()"), xml);
    EXPECT_EQ(eval(L, "Node():name()"), "");
    EXPECT_EQ(eval(L, "Node(5):name()"), "5");
    EXPECT_EQ(eval(L, "a:line_number()"), "0");
    EXPECT_EQ(eval(L, "Node.type_name"), "Node");
    EXPECT_EQ(eval(L, "a:child(0):name()"), "b");
}

TEST_F(NodeScript, RepeatedParameters) {
    run(L, R"(n = Node.from_xml('<n p="1" q="x" p="2"/>'))");
    EXPECT_EQ(eval(L, "n:parameter('p')"), "1");
    EXPECT_EQ(eval(L, "n:parameters().p"), "2");
    EXPECT_EQ(eval(L, "n:parameter_map().p"), "2");
    EXPECT_EQ(eval(L, "n:num_parameters()"), "3");
    EXPECT_EQ(eval(L, "table.concat(n:keys(), ',')"), "p,q,p");
    EXPECT_EQ(eval(L, "n:parameter_key(2) .. '=' .. n:parameter_value(2)"), "p=2");
    EXPECT_EQ(eval(L, "n:parameter('none')"), "nil");
    EXPECT_EQ(eval(L, "n:has_parameter('q')"), "true");
    run(L, "n:clear_parameter('p')");
    EXPECT_EQ(eval(L, "n:to_xml()"), "<n q=\"x\" p=\"2\"/>\n");
    run(L, "n:set_parameter('p', 'three')");
    EXPECT_EQ(eval(L, "n:to_xml()"), "<n q=\"x\" p=\"three\"/>\n");
}

TEST_F(NodeScript, ScriptTextsReadThroughTheTypedGetters) {
    run(L, "n = Node('n') n:set_parameter('cap', 'True') n:set_parameter('one', 1) "
           "n:set_parameter('yes', 'true') n:set_parameter('v', '1 2')");
    const Node* node = global_node("n");
    ASSERT_NE(node, nullptr);
    bool flag = true;
    EXPECT_TRUE(node->get_parameter(idstring("cap"), flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_TRUE(node->get_parameter(idstring("one"), flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(node->get_parameter(idstring("yes"), flag));
    EXPECT_TRUE(flag);
    kvl::Vector3 v(7, 8, 9);
    EXPECT_TRUE(node->get_parameter(idstring("v"), v));
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 9.0f);
}

TEST_F(NodeScript, ChildHandleShowsThePlaceInTheList) {
    run(L, "p = Node('p') p:make_child('first') p:make_child('second') "
           "c0 = p:child(0) c1 = p:child(1) p:remove_child_at(0)");
    EXPECT_EQ(eval(L, "c0:name()"), "second");
    EXPECT_EQ(eval(L, "c1:alive()"), "false");
    EXPECT_EQ(eval(L, "tostring(c1)"), "[Node NULL]");
    EXPECT_EQ(eval(L, "c1:tostring()"), "[Node NULL]");
    EXPECT_NE(error_of("c1:name()").find("called without a live object"), std::string::npos);
}

TEST_F(NodeScript, ChildrenCopyAndInsertions) {
    run(L, R"(
        p = Node('p')
        p:make_child('b')
        p:make_child_at('a', 0)
        p:make_child_at('d', 2)
        names = {}
        for c in p:children() do names[#names + 1] = c:name() end
        q = p:copy()
        q:set_name('q')
        q:child(0):set_data('x\0y')
        inserted = p:insert_child_at(q, 1)
        inserted_at = inserted:name() .. p:index_of_child(inserted)
        appended = p:add_child(p:child(0))
    )");
    EXPECT_EQ(eval(L, "table.concat(names, ',')"), "a,b,d");
    EXPECT_EQ(eval(L, "#q:child(0):data()"), "3");
    EXPECT_EQ(eval(L, "inserted_at"), "q1");
    EXPECT_EQ(eval(L, "appended:name() .. p:index_of_child(appended)"), "a4");
    EXPECT_EQ(eval(L, "p:num_children()"), "5");
    // The copies are deep: the originals did not change.
    EXPECT_EQ(eval(L, "p:child(0):data() .. q:name() .. p:name()"), "qp");
    EXPECT_EQ(eval(L, "p:child(1):child(0):data() == q:child(0):data()"), "true");
}

TEST_F(NodeScript, FailuresAndBadIndexesAreScriptErrors) {
    run(L, "n = Node('n') n:make_child('c') n:set_parameter('k', 'v') "
           "stranger = Node('c') grandchild = n:child(0):make_child('g')");
    const struct {
        const char* code;
        const char* error;
    } cases[] = {
        {"n:read_xml('')", "[Lua] Node:read_xml argument 2 (text) needs XML text that parses, got \"\""},
        {"n:read_xml('<a><b>')", "[Lua] Node:read_xml argument 2 (text) needs XML text that parses, got \"<a><b>\""},
        {"Node.from_xml('')", "[Lua] Node:from_xml argument 1 (text) needs XML text that parses, got \"\""},
        {"Node.from_xml('<a x=\"&#x110000;\"/>')", "[Lua] Node:from_xml argument 1 (text) needs XML text that parses"},
        {"n:child(1)", "out of range"},
        {"n:child(-1)", "out of range"},
        {"n:child(4294967296)", "out of range"},
        {"n:parameter_key(1)", "out of range"},
        {"n:parameter_value(-1)", "out of range"},
        {"n:remove_child_at(1)", "out of range"},
        {"n:make_child_at('x', 2)", "out of range"},
        {"n:insert_child_at(stranger, -1)", "out of range"},
        {"n:index_of_child(stranger)", "Not a child"},
        {"n:index_of_child(grandchild)", "Not a child"},
        {"n:index_of_child(n)", "Not a child"},
        {"n:add_child(nil)", "[Lua] Node:add_child argument 2 (node) needs a live node, got nil"},
        {"n:insert_child_at({}, 0)", "[Lua] Node:insert_child_at argument 2 (node) needs a live node, got table"},
    };
    for (const auto& c : cases)
        EXPECT_NE(error_of(c.code).find(c.error), std::string::npos) << c.code << ": " << error_of(c.code);
    // Nothing changed on the way.
    EXPECT_EQ(eval(L, "n:to_xml()"), "<n k=\"v\">\n    <c>\n        <g/>\n    </c>\n</n>\n");
    // Outside pcall the error leaves the script with its own type.
    EXPECT_THROW(run(L, "n:child(3)"), kvl::ErrorWithCStack);
}

TEST_F(NodeScript, ReadXmlReplacesTheTree) {
    run(L, R"(n = Node('old') n:read_xml('<new a="&lt;"><c><![CDATA[d]]></c></new>'))");
    EXPECT_EQ(eval(L, "n:name() .. n:parameter('a') .. n:child(0):data()"), "new<d");
}

TEST_F(NodeScript, DeadNodePrintsNull) {
    auto engine = std::make_unique<Node>(idstring("engine"), false);
    engine->make_child(idstring("c"));
    set_global("e", *engine);
    run(L, "c = e:child(0) walk = e:children()");
    EXPECT_EQ(eval(L, "tostring(e)"), "<engine>\n    <c/>\n</engine>\n");
    engine.reset();
    EXPECT_EQ(eval(L, "tostring(e) .. tostring(c) .. e:tostring()"), "[Node NULL][Node NULL][Node NULL]");
    EXPECT_EQ(eval(L, "e:alive()"), "false");
    EXPECT_EQ(eval(L, "walk()"), "nil");
}

TEST_F(NodeScript, ScriptOwnedNodesDieWithTheirLastHandle) {
    // A handle to a child shows whether its parent still exists.
    run(L, R"(
        made = Node('m') made_child = made:make_child('c')
        copied = made:copy() copied_child = copied:child(0)
        parsed = Node.from_xml('<p><c/></p>') parsed_child = parsed:child(0) kept = parsed
    )");
    EXPECT_TRUE(global_node("made")->owned_by_script());
    EXPECT_TRUE(global_node("copied")->owned_by_script());
    EXPECT_TRUE(global_node("parsed")->owned_by_script());
    EXPECT_FALSE(global_node("made_child")->owned_by_script());
    run(L, "made = nil copied = nil parsed = nil collectgarbage()");
    EXPECT_EQ(eval(L, "made_child:alive()"), "false");
    EXPECT_EQ(eval(L, "copied_child:alive()"), "false");
    EXPECT_EQ(eval(L, "parsed_child:alive()"), "true");
    run(L, "kept = nil collectgarbage()");
    EXPECT_EQ(eval(L, "parsed_child:alive()"), "false");

    // Engine nodes and the children of script nodes stay with their owners.
    Node engine(idstring("engine"), false);
    engine.make_child(idstring("c"));
    set_global("e", engine);
    run(L, "c = e:child(0) p = Node('p') pc = p:make_child('c') e = nil pc = nil collectgarbage()");
    EXPECT_EQ(eval(L, "c:alive()"), "true");
    EXPECT_EQ(eval(L, "p:child(0):name()"), "c");
}

} // namespace
