// Search-map objects in both forms, the script value a registration keeps
// until it goes (seen by a collected value's __gc), and the equality of the
// saved-game reader's unit references.
#include "../world/world_fixture.h"
#include "../world/world_script_support.h"

#include "scene/saves/unit_reference.h"
#include "world/search_map.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/interpreter.h"

#include <memory>

namespace nav_test {
namespace search_map_objects {

using world_test::eval;
using world_test::run;

class SearchMapObjects : public world_test::WorldFixture {
protected:
    // A value whose collection counts itself in the global "collected".
    kvl::ScriptRef counted_value() {
        run(L, "collected = collected or 0 "
               "value = newproxy(true) getmetatable(value).__gc = function() collected = collected + 1 end");
        lua_getglobal(L, "value");
        kvl::ScriptRef ref(L, -1);
        lua_pop(L, 1);
        run(L, "value = nil");
        interpreter = kvl::LuaInterpreter::find_live(ref.main_thread(), ref.version());
        return ref;
    }
    // A frame's release of queued references, then a full collection.
    std::string collect() {
        if (interpreter)
            interpreter->update();
        run(L, "collectgarbage('collect') collectgarbage('collect')");
        return eval(L, "collected");
    }
    kvl::LuaInterpreter* interpreter = nullptr;
};

TEST_F(SearchMapObjects, BothFormsAndAnObjectThatGoes) {
    const SearchMapObject none(static_cast<kvl::Object3D*>(nullptr), kvl::ScriptRef());
    EXPECT_TRUE(none.object_form);
    EXPECT_EQ(none.position, kvl::Vector3(0, 0, 0));
    EXPECT_EQ(none.object.get(), nullptr);
    const SearchMapObject placed(kvl::Vector3(1, 2, 3), kvl::ScriptRef());
    EXPECT_FALSE(placed.object_form);
    EXPECT_EQ(placed.position, kvl::Vector3(1, 2, 3));

    auto object = std::make_unique<kvl::Object3D>();
    object->set_position(kvl::Vector3(40, 50, 0));
    object->update_world_transform();
    const SearchMapObject made(object.get(), kvl::ScriptRef());
    const SearchMapObject copy(made);
    EXPECT_TRUE(copy.object_form);
    EXPECT_EQ(copy.position, kvl::Vector3(40, 50, 0));
    EXPECT_EQ(copy.object.get(), object.get());
    object.reset();
    EXPECT_EQ(copy.object.get(), nullptr) << "reported absent";
    EXPECT_EQ(made.object.get(), nullptr);
}

TEST_F(SearchMapObjects, TheMapKeepsTheValueUntilTheRegistrationGoes) {
    SearchMap map;
    kvl::Object3D object;
    object.set_position(kvl::Vector3(300, -20, 5));
    object.update_world_transform();
    int32_t index = -1;
    {
        const kvl::ScriptRef value = counted_value();
        index = SearchMap::add_object(map, &object, value);
    }
    EXPECT_EQ(collect(), "0") << "the registration holds the value";
    const SearchMapObject* registered = map.find(index);
    ASSERT_NE(registered, nullptr);
    EXPECT_TRUE(registered->object_form);
    EXPECT_EQ(registered->position, kvl::Vector3(300, -20, 5));
    EXPECT_FALSE(registered->script_value.empty());
    std::vector<uint32_t> near;
    map.objects_near(kvl::Vector3(300, -20, 5), 10, near);
    EXPECT_EQ(near, std::vector<uint32_t>{static_cast<uint32_t>(index)});
    EXPECT_EQ(map.bounds_min(), kvl::Vector3(300, -20, 5));

    SearchMap::remove_object(map, index);
    EXPECT_EQ(collect(), "1") << "collected once the record went";
    near.clear();
    map.objects_near(kvl::Vector3(300, -20, 5), 10, near);
    EXPECT_TRUE(near.empty());
}

TEST_F(SearchMapObjects, UnitReferencesEqualOnlyThemselves) {
    auto* first = new savegame::UnitReference(7);
    auto* second = new savegame::UnitReference(8);
    first->push(L);
    lua_setglobal(L, "a");
    first->push(L);
    lua_setglobal(L, "a_again");
    second->push(L);
    lua_setglobal(L, "b");
    EXPECT_EQ(eval(L, "a.type_name"), "UnitReference");
    EXPECT_EQ(eval(L, "rawequal(a, a_again)"), "false") << "two userdata";
    EXPECT_EQ(eval(L, "a == a_again"), "true");
    EXPECT_EQ(eval(L, "a == b"), "false");
    EXPECT_EQ(eval(L, "a == 7"), "false");
    EXPECT_EQ(eval(L, "select('#', getmetatable(a).__eq(a, 7))"), "0") << "against a number nothing";
    EXPECT_EQ(eval(L, "select('#', getmetatable(a).__eq(World, a))"), "0");
    run(L, "a, a_again, b = nil, nil, nil collectgarbage('collect') collectgarbage('collect')");
}

} // namespace search_map_objects
} // namespace nav_test
