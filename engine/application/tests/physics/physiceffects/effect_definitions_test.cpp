// Physical-effect definitions read from a folder of real files through the
// file-system stack: which files are read, the vocabulary's values and
// defaults, the lines written, and the names and indices peers exchange.
#include "physics/physiceffects/effect_manager.h"

#include "../../../../korvelx/tests/files/temp_folder.h"

#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PhysicsEffects;

const char* const definitions_first_file = R"xml(<effects>
  <push name="shove" velocity="vector(100,0,0)" mass="2" delay="0.0"/>
  <push name="once" velocity="param1"/>
  <force name="lift" force="vector(0,0,10)" at="target" share="0.5"/>
  <accelerate name="fall" acceleration="vector(0,0,-5)"/>
  <rot_accelerate name="spin" acceleration="vector(0,0,1)"/>
  <water name="pool"/>
  <damp name="calm" velocity="vector(0,0,0)"/>
  <sphere name="ball" radius="250" slots="3"/>
  <cone name="beam"/>
  <water_shape name="wet"/>
  <teapot/>
  <effect name="p_push"><unit action="once"/></effect>
  <effect name="mixed" duration="3">
    <unit action="shove" at="0.5" duration="2"/>
    <body action="lift" body="hull"/>
    <world action="fall" shape="ball" source="nose" culling_distance="500" freeze_on_cull="false" refresh_period="4"/>
    <world action="fall"/>
    <unit action="later"/>
    <force_field/>
    <force_field type="capsule" length="50" force="200" duration="2.5"/>
    <kettle/>
  </effect>
  <push name="later"/>
  <effect name="twin"/>
</effects>)xml";

const char* const definitions_second_file = R"xml(<effects>
  <push name="shove"/>
  <push name="shove" velocity="1"/>
  <effect name="twin"><unit action="shove"/></effect>
  <effect name="uses_first"><unit action="fall"/></effect>
</effects>)xml";

class PhysicEffectDefinitionsTest : public ::testing::Test {
protected:
    PhysicEffectDefinitionsTest() {
        folder.write("effects/p_a.xml", definitions_first_file);
        folder.write("effects/sub/p_b.xml", definitions_second_file);
        folder.write("effects/sub/deeper/p_deep.xml", R"(<effects><effect name="deep"/></effects>)");
        folder.write("effects/other.xml", R"(<effects><effect name="other"/></effects>)");
        folder.write("effects/p_compiled.xml", R"(<effects><effect name="compiled_only"/></effects>)");
        // The compiled twin alone stays: its text is gone.
        {
            std::filesystem::create_directories(folder / "compiled/win32/effects");
            kvl::XMLDocument document;
            EXPECT_TRUE(document.parse_from_file("effects\\p_compiled.xml", 0));
            kvl::Archive twin = files.open_whole("compiled\\win32\\effects\\p_compiled.xmb");
            EXPECT_TRUE(kvl::is_valid_archive(twin));
            if (kvl::is_valid_archive(twin)) {
                document.write_compiled(twin);
                twin.close();
            }
        }
        EXPECT_TRUE(std::filesystem::exists(folder / "compiled/win32/effects/p_compiled.xmb"));
        std::filesystem::remove(folder / "effects/p_compiled.xml");
        log.clear();
        manager.load_definitions("effects\\");
    }

    std::vector<std::string> effect_names() const {
        std::vector<std::string> names;
        for (const auto& effect : manager.effects())
            names.push_back(effect->name.c_str());
        return names;
    }
    Action* action(const char* name) const {
        for (const auto& each : manager.actions())
            if (each->name == kvl::idstring(name))
                return each.get();
        return nullptr;
    }
    Shape* shape(const char* name) const {
        for (const auto& each : manager.shapes())
            if (each->name == kvl::idstring(name))
                return each.get();
        return nullptr;
    }
    bool logged(const char* channel, const std::string& text) const {
        // Whole lines, their line ends left out.
        for (const auto& line : log.lines())
            if (line.channel == channel && (line.text == text || line.text == text + "\n"))
                return true;
        return false;
    }

    kvl_test::TempFolder folder;
    kvl::VirtualFileSystem files{std::make_unique<kvl::DiskFileSystem>(folder.path())};
    kvl::LogCapture log;
    EffectManager manager{nullptr};
};

void expect_definition_vector(const kvl::Vector3& got, const kvl::Vector3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << got.x << " " << got.y << " " << got.z;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << got.x << " " << got.y << " " << got.z;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << got.x << " " << got.y << " " << got.z;
}

TEST_F(PhysicEffectDefinitionsTest, TheFolderAndItsSubfoldersPrefixedFilesAreReadInOrder) {
    // p_a, then p_compiled (only its twin exists), then sub/p_b; neither the
    // file without the prefix nor the one two folders down.
    EXPECT_EQ(effect_names(),
              (std::vector<std::string>{"p_push", "mixed", "twin", "compiled_only", "twin", "uses_first"}));
}

TEST_F(PhysicEffectDefinitionsTest, MessagesOfTheVocabulary) {
    EXPECT_TRUE(logged("ERR", "[PhysicEffect] Duplicate effect name twin"));
    EXPECT_TRUE(logged("WRN", "[PhysicEffect] Duplicate action name in effects\\sub\\p_b.xml: shove"));
    EXPECT_TRUE(logged("ERR", "[PhysicEffect] Unknown shape: water_shape"));
    EXPECT_TRUE(logged("ERR", "[PhysicEffectManager] Unknown tag teapot"));
    EXPECT_TRUE(logged("ERR", "[PhysicEffectManager] Unknown tag kettle"));
    // The world line without a shape looks up the empty name.
    EXPECT_TRUE(logged("ERR", "[PhysicEffectManager] Cannot find shape "));
    // An action defined later, or in another file, is dropped without a word.
    EXPECT_FALSE(log.contains("ERR", "later"));
    EXPECT_FALSE(log.contains("ERR", "fall"));
}

TEST_F(PhysicEffectDefinitionsTest, DuplicateEffectsKeepBothPlacesAndTheLaterWinsByName) {
    ASSERT_EQ(manager.effects().size(), 6u);
    EXPECT_EQ(manager.effect_index(kvl::idstring("twin")), 4);
    EXPECT_EQ(manager.find_effect(kvl::idstring("twin"), false), manager.effects()[4].get());
    EXPECT_EQ(manager.effect_name(2), kvl::idstring("twin"));
    EXPECT_EQ(manager.effect_name(4), kvl::idstring("twin"));
    EXPECT_EQ(manager.effects()[4]->applied_actions.size(), 1u);
    EXPECT_TRUE(manager.effects()[5]->applied_actions.empty());
    for (const auto& effect : manager.effects())
        EXPECT_EQ(manager.effect_name(manager.effect_index(effect->name)), effect->name);
    EXPECT_EQ(manager.effect_index(kvl::idstring("deep")), -1);
}

TEST_F(PhysicEffectDefinitionsTest, IndicesOutsideTheEffectsGiveTheEmptyName) {
    const int32_t count = static_cast<int32_t>(manager.effects().size());
    struct Case {
        int32_t index;
        bool logs;
    } const cases[] = {{-1, false}, {count, true}, {1000000, true}};
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(manager.effect_name(c.index), kvl::idstring("")) << c.index;
        EXPECT_EQ(log.contains("ERR", "[PhysicEffectManager] No effect at index " + std::to_string(c.index)), c.logs)
            << c.index;
    }
}

TEST_F(PhysicEffectDefinitionsTest, AppliedActionsOfAnEffect) {
    ASSERT_GE(manager.effects().size(), 2u);
    const Effect& mixed = *manager.effects()[1];
    EXPECT_FLOAT_EQ(manager.evaluate(mixed.duration), 3.0f);
    ASSERT_EQ(mixed.applied_actions.size(), 5u);
    auto* unit = dynamic_cast<UnitAction*>(mixed.applied_actions[0].get());
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->action, action("shove"));
    EXPECT_FLOAT_EQ(manager.evaluate(unit->at), 0.5f);
    EXPECT_FLOAT_EQ(manager.evaluate(unit->duration), 2.0f);
    auto* body = dynamic_cast<BodyAction*>(mixed.applied_actions[1].get());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->body, kvl::idstring("hull"));
    EXPECT_FLOAT_EQ(manager.evaluate(body->at), 0.0f);
    auto* world = dynamic_cast<WorldAction*>(mixed.applied_actions[2].get());
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->shape, shape("ball"));
    EXPECT_EQ(world->source, kvl::idstring("nose"));
    EXPECT_FLOAT_EQ(world->culling_distance, 500.0f);
    EXPECT_FALSE(world->freeze_on_cull);
    EXPECT_EQ(world->refresh_period, 4);

    // A force field with no attributes, and a capsule.
    auto* field = dynamic_cast<ForceFieldAction*>(mixed.applied_actions[3].get());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->action, nullptr);
    EXPECT_EQ(field->kind, ForceFieldAction::EXPLOSION);
    EXPECT_EQ(field->descriptor.coordinates, 1);
    EXPECT_FLOAT_EQ(field->field_duration, 1.0f);
    EXPECT_FLOAT_EQ(field->start_radius, 1.0f);
    EXPECT_FLOAT_EQ(field->end_radius, 1.0f);
    EXPECT_FLOAT_EQ(field->force, 100.0f);
    EXPECT_FLOAT_EQ(field->target_velocity, 1.0f);
    EXPECT_FLOAT_EQ(field->noise, 0.0f);
    EXPECT_EQ(field->descriptor.groups_mask[0], 512u);
    EXPECT_EQ(field->descriptor.groups_mask[1], 0u);
    EXPECT_EQ(field->descriptor.groups_mask[2], 256u);
    EXPECT_EQ(field->descriptor.groups_mask[3], 0u);
    EXPECT_EQ(field->descriptor.flags, 480u);
    auto* capsule = dynamic_cast<ForceFieldAction*>(mixed.applied_actions[4].get());
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(capsule->kind, ForceFieldAction::CAPSULE);
    EXPECT_EQ(capsule->descriptor.coordinates, 2);
    EXPECT_FLOAT_EQ(capsule->force, 2.0f);
    EXPECT_FLOAT_EQ(capsule->field_duration, 2.5f);
    EXPECT_FLOAT_EQ(manager.evaluate(capsule->length), 50.0f);
}

TEST_F(PhysicEffectDefinitionsTest, ActionValuesAndDefaults) {
    auto* shove = dynamic_cast<PushAction*>(action("shove"));
    ASSERT_NE(shove, nullptr);
    // "0.0" is not the text "0": a delay is recorded although it is 0.
    EXPECT_TRUE(shove->has_delay);
    EXPECT_FLOAT_EQ(manager.evaluate(shove->delay), 0.0f);
    expect_definition_vector(manager.evaluate_vector(shove->velocity), {100, 0, 0});
    EXPECT_FLOAT_EQ(manager.evaluate(shove->mass), 2.0f);
    EXPECT_FALSE(shove->has_at);
    auto* later = dynamic_cast<PushAction*>(action("later"));
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(later->has_delay);
    EXPECT_FLOAT_EQ(manager.evaluate(later->mass), 1.0f);
    expect_definition_vector(manager.evaluate_vector(later->velocity), {0, 0, 0});

    auto* lift = dynamic_cast<ForceAction*>(action("lift"));
    ASSERT_NE(lift, nullptr);
    EXPECT_TRUE(lift->has_at);
    EXPECT_FLOAT_EQ(manager.evaluate(lift->share), 0.5f);
    expect_definition_vector(manager.evaluate_vector(lift->force), {0, 0, 10});
    auto* fall = dynamic_cast<AccelerationAction*>(action("fall"));
    ASSERT_NE(fall, nullptr);
    EXPECT_FALSE(fall->has_at);
    EXPECT_FLOAT_EQ(manager.evaluate(fall->share), 0.0f);
    ASSERT_NE(dynamic_cast<RotAccelerationAction*>(action("spin")), nullptr);

    auto* pool = dynamic_cast<WaterAction*>(action("pool"));
    ASSERT_NE(pool, nullptr);
    EXPECT_FLOAT_EQ(manager.evaluate(pool->level), 200.0f);
    EXPECT_FLOAT_EQ(manager.evaluate(pool->density), 1000.0f);
    expect_definition_vector(manager.evaluate_vector(pool->gravity), {0, 0, -9.82f});
    EXPECT_FLOAT_EQ(manager.evaluate(pool->velocity_damp), 1.0f);
    // "Z" is the expressions' unit z axis.
    expect_definition_vector(manager.evaluate_vector(pool->normal), {0, 0, 1});
    auto* calm = dynamic_cast<DampAction*>(action("calm"));
    ASSERT_NE(calm, nullptr);
    EXPECT_TRUE(calm->has_velocity);
    EXPECT_FALSE(calm->has_position || calm->has_line || calm->has_plane || calm->has_angular_velocity ||
                 calm->has_up || calm->has_forward || calm->has_at);
    EXPECT_FLOAT_EQ(manager.evaluate(calm->time), 1.0f);
    EXPECT_FLOAT_EQ(manager.evaluate(calm->max_acceleration), 2000.0f);

    auto* ball = dynamic_cast<SphereShape*>(shape("ball"));
    ASSERT_NE(ball, nullptr);
    EXPECT_FLOAT_EQ(manager.evaluate(ball->radius), 250.0f);
    EXPECT_TRUE(ball->slots.test(3));
    EXPECT_FALSE(ball->slots.test(2));
    auto* beam = dynamic_cast<ConeShape*>(shape("beam"));
    ASSERT_NE(beam, nullptr);
    EXPECT_TRUE(beam->slots.test(0) && beam->slots.test(63));
    expect_definition_vector(manager.evaluate_vector(beam->dir), {0, 0, 1});
    EXPECT_FLOAT_EQ(manager.evaluate(beam->length), 100.0f);
    EXPECT_FLOAT_EQ(manager.evaluate(beam->radius), 100.0f);
    EXPECT_EQ(shape("wet"), nullptr);
}

TEST_F(PhysicEffectDefinitionsTest, UnloadingEmptiesEveryTable) {
    manager.unload_definitions();
    EXPECT_TRUE(manager.effects().empty());
    EXPECT_TRUE(manager.actions().empty());
    EXPECT_TRUE(manager.shapes().empty());
    EXPECT_EQ(manager.effect_index(kvl::idstring("p_push")), -1);
    EXPECT_EQ(manager.find_effect(kvl::idstring("p_push"), false), nullptr);
}

TEST_F(PhysicEffectDefinitionsTest, ADamagedFileGivesNothingAndTheNextIsRead) {
    EffectManager fresh(nullptr);
    folder.write("broken/p_1.xml", "<effects><effect name=\"cut\"");
    folder.write("broken/p_2.xml", R"(<effects><effect name="whole"/></effects>)");
    fresh.load_definitions("broken");
    ASSERT_EQ(fresh.effects().size(), 1u);
    EXPECT_EQ(fresh.effects()[0]->name, kvl::idstring("whole"));
}

} // namespace
