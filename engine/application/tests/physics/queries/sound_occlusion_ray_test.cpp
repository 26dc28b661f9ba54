// The sound world's hooks into physics: "sound" rays against the query
// world, and the slot masks the world keeps for them.
#include "../query_fixture.h"

#include "application/application.h"

#include "openal/world/occlusion_manager.h"

namespace sound_occlusion_ray_test {

using query_test::QueryWorldTest;

class SoundOcclusionRayTest : public QueryWorldTest {
protected:
    SoundOcclusionRayTest() {
        // A second wall where the first stands, one that sound rays meet.
        BodyTemplate heard = template_of("wall");
        heard.ray_types = 1u | stack.settings->ray_type_mask("sound");
        place("crate", "wall", {500, 0, 0}, ShapeType::BOX, heard);
        echo_unit = placed.back();
    }
    ~SoundOcclusionRayTest() override {
        for (void* mask : masks) hooks.delete_mask(mask);
    }
    SlotMask& new_mask() {
        masks.push_back(hooks.new_mask());
        return *static_cast<SlotMask*>(masks.back());
    }

    openal::OcclusionHooks hooks = Application::sound_occlusion_hooks();
    std::vector<void*> masks;
    Unit* echo_unit = nullptr;
};

TEST_F(SoundOcclusionRayTest, ASoundRayReportsItsFirstHitAndNothingElse) {
    SlotMask& every = new_mask();
    EXPECT_EQ(every, SlotMask::all());
    const struct {
        const char* what;
        kvl::Vector3 from, to;
        bool ignore_wall;
        bool hit;
    } cases[] = {
        {"the wall sound rays meet", {0, 0, 0}, {1000, 0, 0}, false, true},
        {"the ball, a body for other rays only", {-1000, 500, 0}, {1000, 500, 0}, false, false},
        {"the wall's unit ignored", {0, 0, 0}, {1000, 0, 0}, true, false},
    };
    for (const auto& c : cases) {
        openal::OcclusionRayResult result;
        result.distance = -1.0f;
        hooks.ray(result, &every, c.from, c.to, c.ignore_wall ? static_cast<kvl::ScriptReferenceBase*>(echo_unit) : nullptr);
        EXPECT_EQ(result.hit != 0, c.hit) << c.what;
        EXPECT_EQ(result.material, c.hit ? kvl::idstring("wall") : kvl::idstring()) << c.what;
        EXPECT_NEAR(result.distance, c.hit ? 490.0f : 0.0f, 0.01f) << c.what;
    }
    std::vector<openal::OcclusionRayResult> all;
    hooks.ray_all(all, &every, {0, 0, 0}, {1000, 0, 0}, nullptr);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NEAR(all[0].distance, 490.0f, 0.01f);
}

// The list of every hit is the last call's: a second call replaces it.
TEST_F(SoundOcclusionRayTest, ASecondAllHitsCallReplacesTheList) {
    SlotMask& every = new_mask();
    std::vector<openal::OcclusionRayResult> all;
    hooks.ray_all(all, &every, {0, 0, 0}, {1000, 0, 0}, nullptr);
    ASSERT_EQ(all.size(), 1u);
    hooks.ray_all(all, &every, {1000, 0, 0}, {0, 0, 0}, nullptr);
    ASSERT_EQ(all.size(), 1u) << "the same wall from the other side, not added to the first";
    EXPECT_EQ(all[0].material, kvl::idstring("wall"));
    EXPECT_NEAR(all[0].distance, 490.0f, 0.01f);
    // A miss leaves the list empty.
    hooks.ray_all(all, &every, {-1000, 500, 0}, {1000, 500, 0}, nullptr);
    EXPECT_TRUE(all.empty());
}

TEST_F(SoundOcclusionRayTest, AMaskFromScriptArgumentsLeavesOtherSlotsOut) {
    SlotMask& mask = new_mask();
    const int top = lua_gettop(L);
    lua_pushnumber(L, 7);
    lua_pushnumber(L, 12);
    hooks.mask_from_script(&mask, L, top + 1, top + 2);
    lua_settop(L, top);
    EXPECT_EQ(mask.slot_list(), "7 12");
    // The wall's unit is in slot 3.
    openal::OcclusionRayResult result;
    hooks.ray(result, &mask, {0, 0, 0}, {1000, 0, 0}, nullptr);
    EXPECT_EQ(result.hit, 0);
}

} // namespace sound_occlusion_ray_test
