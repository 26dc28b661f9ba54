// Scene nodes seen from real scripts.
#include "korvelx/scene/object3d.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/log.h"

#include "../script/script_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvl::Object3D;
using kvl::script_test::eval;
using kvl::script_test::run;

class Object3DScripts : public ::testing::Test {
protected:
    Object3DScripts() {
        kvl::script::bind_value_classes(L);
        node.set_name("node");
        child.set_name("child");
        grandchild.set_name("grandchild");
        child.link(&node);
        grandchild.link(&child);
        set_global("n", &node);
        set_global("c", &child);
        set_global("g", &grandchild);
    }
    void set_global(const char* name, kvl::ScriptReferenceBase* object) {
        object->push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }

    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    Object3D node, child, grandchild;
};

TEST_F(Object3DScripts, PrintTreeIndentsByDepth) {
    kvl::LogCapture capture;
    run(L, "n:print_tree()");
    std::vector<std::string> lines;
    for (const auto& line : capture.lines())
        if (line.channel == "INF")
            lines.push_back(line.text.substr(0, line.text.find('\n')));
    EXPECT_EQ(lines, (std::vector<std::string>{"+ node", "|  + child", "|  |  + grandchild"}));
}

TEST_F(Object3DScripts, StoredTransformsShowAfterTheUpdate) {
    node.update_world_transform();
    run(L, "n:set_local_position(Vector3(1, 2, 3))");
    EXPECT_EQ(eval(L, "n:position().x"), "0") << "the old world position until the update";
    EXPECT_EQ(eval(L, "n:local_position().z"), "3");
    node.update_world_transform();
    EXPECT_EQ(eval(L, "n:position().y"), "2");
    EXPECT_EQ(eval(L, "n:to_world(Vector3(1, 0, 0)).x"), "2");
    EXPECT_EQ(eval(L, "n:to_local(Vector3(1, 2, 3)).z"), "0");
}

// A place or a turn that is not finite would reach the world matrix and
// everything that reads it: each writer refuses it naming the call, and the
// node keeps its transform.
TEST_F(Object3DScripts, NonFinitePlacesAndTurnsAreRefusedNamingTheCall) {
    node.set_local_position({1, 2, 3});
    node.update_world_transform();
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {"n:set_position(Vector3(0, 1/0, 0))",
         "[Lua] Object3D:set_position argument 2 (position) needs finite numbers, got Vector3(0, inf, 0)"},
        {"n:set_local_position(Vector3(0/0, 0, 0))", "[Lua] Object3D:set_local_position argument 2 (position)"},
        {"n:set_rotation(Rotation(0/0, 0, 0))", "[Lua] Object3D:set_rotation argument 2 (rotation) needs finite numbers"},
        {"n:set_local_rotation(Rotation(0, 1/0, 0))", "[Lua] Object3D:set_local_rotation argument 2 (rotation)"},
        {"n:new_set_rotation(Rotation(0/0, 0, 0))", "[Lua] Object3D:new_set_rotation argument 2 (rotation)"},
        {"n:new_set_local_rotation(Rotation(0/0, 0, 0))", "[Lua] Object3D:new_set_local_rotation argument 2"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.call);
        run(L, std::string("ok, message = coroutine.resume(coroutine.create(function() ") + each.call + " end))");
        EXPECT_EQ(eval(L, "ok"), "false");
        EXPECT_NE(eval(L, "message").find(each.error), std::string::npos) << eval(L, "message");
        node.update_world_transform();
        EXPECT_EQ(node.world_transform().translation(), kvl::Vector3(1, 2, 3));
        EXPECT_EQ(std::abs(node.local_rotation().w), 1.0f) << "no turn";
    }
}

TEST_F(Object3DScripts, TreeQueries) {
    EXPECT_EQ(eval(L, "g:root() == n"), "true");
    EXPECT_EQ(eval(L, "c:parent():name()"), "node");
    EXPECT_EQ(eval(L, "#n:children()"), "1");
    EXPECT_EQ(eval(L, "n:children()[1]:name()"), "child");
    EXPECT_EQ(eval(L, "n:parent()"), "nil");
    EXPECT_EQ(eval(L, "n:visibility()"), "false");
    run(L, "n:set_visibility(true)");
    EXPECT_EQ(eval(L, "n:visibility()"), "false") << "a plain node ignores the writer";
}

TEST_F(Object3DScripts, DeadNodes) {
    auto doomed = std::make_unique<Object3D>();
    set_global("d", doomed.get());
    doomed.reset();
    run(L, "g:link(d)");
    EXPECT_EQ(grandchild.parent(), nullptr) << "a dead argument links to nothing";
    EXPECT_TRUE(child.children().empty());
    run(L, "ok, message = coroutine.resume(coroutine.create(function() return d:name() end)) after = 1");
    EXPECT_EQ(eval(L, "ok"), "false");
    EXPECT_NE(eval(L, "message").find("Object3D"), std::string::npos) << eval(L, "message");
    EXPECT_NE(eval(L, "message").find("name"), std::string::npos);
    EXPECT_EQ(eval(L, "after"), "1");
    EXPECT_EQ(eval(L, "tostring(d)"), "[Object3D NULL]");
    run(L, "g:link(c)");
    EXPECT_EQ(grandchild.parent(), &child);
}

TEST_F(Object3DScripts, PropertyListsInRegistrationOrder) {
    EXPECT_EQ(eval(L, "table.concat(Object3D.__properties, ',')"),
              "name,parent,local_position,position,local_rotation,rotation,new_local_rotation,new_rotation,visibility");
    EXPECT_EQ(eval(L, "table.concat(Object3D.__property_writers, ',')"),
              "set_local_position,set_position,set_local_rotation,set_rotation,new_set_local_rotation,new_set_rotation,"
              "set_visibility");
}

TEST_F(Object3DScripts, BoxQueries) {
    // A plain node's volume is empty: no valid box or sphere bounds the tests.
    EXPECT_EQ(eval(L, "n:inside_bv(Vector3(100, 0, 0))"), "true");
    EXPECT_EQ(eval(L, "n:distance_to_bounding_volume(Vector3(3, 4, 0))"), "5");
    EXPECT_EQ(eval(L, "#n:bounding_quad_on_plane(Vector3(0, 0, 1))"), "4");
    EXPECT_EQ(eval(L, "type(n:oobb())"), "userdata");
}

} // namespace
