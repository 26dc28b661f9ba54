// Renderable objects: visibility through the render copy, the events they
// publish, copies with their subscribers, and their script class.
#include "korvelx/scene/dynamic_object3d.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/script/interpreter.h"

#include "../script/script_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using kvl::EventPublisher;
using kvl::RenderableObject3D;
using kvl::script_test::eval;
using kvl::script_test::run;

struct Codes : kvl::EventSubscriber {
    void on_event(EventPublisher*, uint32_t code) override { seen.push_back(code); }
    std::vector<uint32_t> seen;
};

size_t queued_entries_of(const kvl::RenderStateFreezer& freezer, const kvl::RenderStateObject* rso) {
    return static_cast<size_t>(std::count_if(freezer.dynamic_queue().begin(), freezer.dynamic_queue().end(),
                                              [&](const auto& entry) { return entry.rso == rso && entry.valid; }));
}

TEST(RenderableObject3D, TheSameVisibilityTwiceQueuesOnceAndPublishesTwice) {
    kvl::RenderStateFreezer freezer(true);
    Codes codes;
    RenderableObject3D object;
    object.add_subscriber(&codes);
    object.set_visibility(false);
    object.set_visibility(false);
    EXPECT_EQ(queued_entries_of(freezer, &object.visibility_interface()), 1u);
    EXPECT_FALSE(object.visibility());
    // The render thread still sees the old value until the freeze.
    EXPECT_TRUE(object.render_visibility());
    EXPECT_TRUE(codes.seen.empty());
    freezer.freeze(false);
    EXPECT_FALSE(object.render_visibility());
    EXPECT_EQ(codes.seen, (std::vector<uint32_t>{0, 0}));
    object.remove_subscriber(&codes);
}

TEST(RenderableObject3D, WithoutThreadedRenderingTheLiveFlagIsRead) {
    Codes codes;
    RenderableObject3D object;
    object.add_subscriber(&codes);
    object.set_visibility(false);
    EXPECT_FALSE(object.render_visibility());
    EXPECT_EQ(codes.seen, std::vector<uint32_t>{0});
    object.remove_subscriber(&codes);
}

TEST(RenderableObject3D, MovedIsPublishedOnlyWhenTheTransformChanged) {
    Codes codes;
    RenderableObject3D object;
    object.add_subscriber(&codes);
    object.set_local_position({1, 2, 3});
    object.apply_controllers();
    EXPECT_EQ(codes.seen, std::vector<uint32_t>{1});
    EXPECT_EQ(object.published_version(), object.world_version());
    codes.seen.clear();
    for (int frame = 0; frame < 3; ++frame)
        object.apply_controllers();
    EXPECT_TRUE(codes.seen.empty());
    object.set_local_position({4, 5, 6});
    object.apply_controllers();
    EXPECT_EQ(codes.seen, std::vector<uint32_t>{1});
    object.remove_subscriber(&codes);
}

TEST(RenderableObject3D, ACloneStartsWithTheSourcesSubscribers) {
    Codes codes;
    RenderableObject3D source;
    source.add_subscriber(&codes);
    source.set_local_position({1, 0, 0});
    source.apply_controllers();
    source.set_visibility(false);
    std::unique_ptr<RenderableObject3D> copy(static_cast<RenderableObject3D*>(source.clone()));
    EXPECT_EQ(copy->subscribers(), std::vector<kvl::EventSubscriber*>{&codes});
    EXPECT_FALSE(copy->visibility());
    EXPECT_EQ(copy->published_version(), source.world_version());
    EXPECT_EQ(copy->light_sorter(), nullptr);
    codes.seen.clear();
    copy->set_visibility(true);
    EXPECT_EQ(codes.seen, std::vector<uint32_t>{0});
    copy->remove_subscriber(&codes);
    source.remove_subscriber(&codes);
}

TEST(RenderableObject3D, TypeIds) {
    RenderableObject3D object;
    EXPECT_EQ(object.type_id(), 0x3A6E0F0Du);
    for (uint32_t id : {0x3A6E0F0Du, 0x0FFCD100u, 0x0024AA91u, 0x74F7363Fu, 0x2EB43C77u, 0x63BE3013u, 0x22E21827u,
                        0x01392443u})
        EXPECT_TRUE(object.is_a(id)) << std::hex << id;
    EXPECT_FALSE(object.is_a(0x3C54609C));
    kvl::DynamicObject3D dynamic;
    EXPECT_TRUE(dynamic.vertices_ready());
    EXPECT_TRUE(dynamic.indices_ready());
    EXPECT_TRUE(dynamic.is_a(0x22E21827u));
}

TEST(RenderableObject3D, ScriptClassAndExtensions) {
    auto object = std::make_unique<RenderableObject3D>();
    {
        kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
        lua_State* L = interpreter.state();
        object->push(L);
        lua_setglobal(L, "o");
        EXPECT_EQ(eval(L, "getmetatable(o) == RenderableObject3D and o.type_name"), "RenderableObject3D");
        EXPECT_EQ(eval(L, "o:visibility()"), "true");
        run(L, "o:set_visibility(false)");
        EXPECT_FALSE(object->visibility());
        EXPECT_EQ(eval(L, "RenderableObject3D.__properties[#RenderableObject3D.__properties]"), "visibility");
        EXPECT_EQ(eval(L, "o:extension()"), "nil");
        run(L, "t = {} o:set_extension(t)");
        EXPECT_EQ(eval(L, "rawequal(o:extension(), t)"), "true");

        // A dead object reads nil and takes nothing.
        RenderableObject3D* gone = new RenderableObject3D;
        gone->push(L);
        lua_setglobal(L, "d");
        delete gone;
        EXPECT_EQ(eval(L, "d:extension()"), "nil");
        run(L, "d:set_extension({})");
        EXPECT_EQ(eval(L, "d:extension()"), "nil");
    }
    // The interpreter that held the value is gone.
    kvl::LuaInterpreter other{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = other.state();
    object->push(L);
    lua_setglobal(L, "o");
    EXPECT_EQ(eval(L, "o:extension()"), "nil");
}

} // namespace
