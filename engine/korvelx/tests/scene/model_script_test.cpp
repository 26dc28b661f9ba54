// The "Model" script rows that change or read more than a flag: set_material
// and the light sorter's ambient cube.
#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_light_sorter.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/log.h"

#include "../error_of.h"
#include "../script/script_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using kvl::AmbientCubeFaces;
using kvl::LightSorter;
using kvl::Material;
using kvl::Model;
using kvl::Vector3;
using kvl::script_test::eval;
using kvl::script_test::run;

class ModelScripts : public ::testing::Test {
protected:
    ModelScripts() {
        kvl::script::bind_value_classes(L);
        stone.set_name("stone");
        wood.set_name("wood");
        kvl::RenderAtom atom;
        model.set_name("statue");
        model.set_atoms({atom, atom}, {&stone, &wood});
        set_global("model", &model);
        set_global("iron", &iron);
        iron.set_name("iron");
    }
    void set_global(const char* name, kvl::ScriptReferenceBase* object) {
        object->push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    std::string error_of(const std::string& code) {
        return kvl_test::error_of([&] { run(L, code); });
    }

    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    Material stone, wood, iron;
    Model model;
};

TEST_F(ModelScripts, SetMaterialReplacesTheFirstMatchOnly) {
    model.materials()[1] = &stone;
    run(L, "model:set_material('stone', iron)");
    EXPECT_EQ(model.materials(), (std::vector<Material*>{&iron, &stone}));
    EXPECT_EQ(model.atom_parameters(0).material, &iron) << "refreshed at once without threaded rendering";
    EXPECT_EQ(model.atoms()[0].instance_key, kvl::idstring("statue:iron"));
    EXPECT_EQ(eval(L, "#model:materials()"), "2");
}

TEST_F(ModelScripts, SetMaterialWithAnUnknownNameStillRefreshes) {
    // A change the refresh picks up shows that it ran.
    model.materials()[1] = &iron;
    run(L, "model:set_material('gold', iron)");
    EXPECT_EQ(model.materials(), (std::vector<Material*>{&stone, &iron}));
    EXPECT_EQ(model.atom_parameters(1).material, &iron);
    run(L, "model:set_material(7, iron)");
    EXPECT_EQ(model.materials(), (std::vector<Material*>{&stone, &iron}));
}

TEST_F(ModelScripts, SetMaterialRefusesAMissingMaterialOrModel) {
    auto doomed = std::make_unique<Material>();
    set_global("doomed", doomed.get());
    doomed.reset();
    for (const char* code : {"model:set_material('stone', nil)", "model:set_material('stone', doomed)",
                             "model:set_material('stone', model)"}) {
        EXPECT_NE(error_of(code).find("set_material"), std::string::npos) << code;
        EXPECT_EQ(model.materials(), (std::vector<Material*>{&stone, &wood})) << code;
        EXPECT_EQ(model.atom_parameters(0).material, &stone) << code;
    }
    auto gone = std::make_unique<Model>();
    set_global("gone", gone.get());
    gone.reset();
    EXPECT_NE(error_of("gone:set_material('stone', iron)").find("set_material"), std::string::npos);
}

TEST_F(ModelScripts, AmbientCubeNeedsALightSorter) {
    kvl::LogCapture capture;
    EXPECT_EQ(eval(L, "model:ambient_cube()"), "nil");
    EXPECT_TRUE(capture.contains("ERR", "[Model] Failed getting ambient_cube, model: statue lacks light sorter."));

    LightSorter sorter;
    LightSorter::AmbientSource source;
    for (size_t face = 0; face < 6; ++face)
        source.faces[face] = {float(face), 0.5f, 0.25f, 1.0f};
    source.position = {0, 0, 10};
    sorter.set_ambient_source(0, source);
    model.set_light_sorter(&sorter);
    EXPECT_EQ(eval(L, "#model:ambient_cube()"), "6");
    EXPECT_EQ(eval(L, "model:ambient_cube()[4].x"), "3");
    EXPECT_EQ(eval(L, "model:ambient_cube()[4].z"), "0.25");
}

// Faces of one value: x of face 0 is enough to read the blend.
LightSorter::AmbientSource ambient_source(float value, const Vector3& position) {
    LightSorter::AmbientSource source;
    for (auto& face : source.faces)
        face = {value, value, value, value};
    source.position = position;
    return source;
}

TEST(AmbientCube, SourcesWeightedByInverseSquareDistance) {
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, LightSorter::AmbientSource>> sources;
        float expected;
    } cases[] = {
        {"one source", {{0, ambient_source(4, {3, 0, 0})}}, 4},
        // d0 = 1, d1 = 2: weights 1 and 1/4.
        {"two sources", {{0, ambient_source(10, {1, 0, 0})}, {1, ambient_source(0, {0, 2, 0})}}, 8},
        // The first present source is the reference, whatever its slot.
        {"first slot empty", {{1, ambient_source(10, {1, 0, 0})}, {2, ambient_source(0, {0, 2, 0})}}, 8},
        {"three sources",
         {{0, ambient_source(6, {2, 0, 0})}, {1, ambient_source(0, {0, 2, 0})}, {2, ambient_source(3, {0, 0, 2})}},
         3},
        {"a later source at the model", {{0, ambient_source(10, {1, 0, 0})}, {1, ambient_source(2, {0, 0, 0})}}, 2},
        {"the first at the model", {{0, ambient_source(5, {0, 0, 0})}, {1, ambient_source(1, {0, 0, 0})}}, 5},
        {"none", {}, 0},
    };
    for (const Case& c : cases) {
        Model model;
        LightSorter sorter;
        for (const auto& [slot, source] : c.sources)
            sorter.set_ambient_source(slot, source);
        const AmbientCubeFaces& cube = sorter.ambient_cube(model);
        for (const auto& face : cube)
            for (float value : face) {
                EXPECT_TRUE(std::isfinite(value)) << c.what;
                EXPECT_NEAR(value, c.expected, 1e-5f) << c.what;
            }
    }
}

TEST(AmbientCube, RecomputedWhenTheModelMoves) {
    Model model;
    LightSorter sorter;
    sorter.set_ambient_source(0, ambient_source(10, {1, 0, 0}));
    sorter.set_ambient_source(1, ambient_source(0, {3, 0, 0}));
    // d0 = 1, d1 = 3: 10 * 9 / 10.
    EXPECT_NEAR(sorter.ambient_cube(model)[0][0], 9.0f, 1e-5f);
    model.set_local_position({2, 0, 0});
    EXPECT_NEAR(sorter.ambient_cube(model)[0][0], 9.0f, 1e-5f) << "same version: cached";
    model.update_world_transform();
    EXPECT_NEAR(sorter.ambient_cube(model)[0][0], 5.0f, 1e-5f) << "equal distances";
}

} // namespace
