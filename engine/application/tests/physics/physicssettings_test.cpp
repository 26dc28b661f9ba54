// The settings file read into the physics settings: a fixture file that
// touches every tag, and the table of what it must give.
#include "physics/bodies/body_builder.h"
#include "physics/physicssettings.h"
#include "world/frustum_freeze_pools.h"

#include "../../../korvelx/tests/files/temp_folder.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

const char* const settings_fixture = R"(<physics_settings>
  <physics parameter="skin_width" value="4.0"/>
  <physics parameter="friction" value="0.7"/>
  <physics parameter="collision_radius" value="9"/>
  <physics parameter="gravity_scale" value="2"/>
  <material name="wood" density="600"/>
  <material name="default" density="1"/>
  <material name="water" density="1000"/>
  <pool size="100"/>
  <tweak parameter="step_length" value="0.02" low="0.04" high="0.01"/>
  <tweak parameter="low_only" low="1.0"/>
  <tweak parameter="step_length" level="editor" value="0.5"/>
  <collision_class name="debris" auto_slots="5 6"/>
  <collision_class name="ragdoll" auto_slots="5" ignore_normal="true"/>
  <enable_collision between="debris" and="ragdoll"/>
  <enable_collision between="debris" and="ghost"/>
  <accelerate_raycast slots="1 2" ray_types="body bullet"/>
  <frustum_freeze_pools>
    <pool name="crates" size="20" high_size="30"/>
    <pool/>
    <other/>
  </frustum_freeze_pools>
  <mystery/>
  <body_templates>
    <template name="base" material="wood" collides_with="3 35" friction="0.9"/>
    <template name="crate" template="base" lin_damping="0.3" fixed="true">
      <override lin_damping="0.6" findable="true" minor_body="true"/>
    </template>
    <template name="walker" max_walk_angle="90" mover="callback" pushed_by_mover="true"/>
    <template name="flat" max_walk_angle="0" water_density="water"/>
    <template name="loop" template="loop" restitution="0.1"/>
    <template name="big" collision_group="40" ray="sideways" max_angular_velocity="1"/>
    <shape/>
  </body_templates>
</physics_settings>)";

class PhysicsSettingsTest : public ::testing::Test {
protected:
    PhysicsSettingsTest() {
        folder.write("physics_settings.xml", settings_fixture);
        settings = std::make_unique<PhysicsSettings>();
        settings->load(folder / "physics_settings.xml");
    }

    kvl_test::TempFolder folder;
    kvl::LogCapture log;
    std::unique_ptr<PhysicsSettings> settings;
};

const BodyTemplate& template_named(const PhysicsSettings& settings, const char* name) {
    const BodyTemplate* found = settings.find_body_template(kvl::idstring(name));
    if (!found)
        throw std::runtime_error(std::string("no template ") + name);
    return *found;
}

TEST_F(PhysicsSettingsTest, FileGivesTheTable) {
    const PhysicsSettings& s = *settings;
    // Globals: a replaced value, an ignored name, an unknown one.
    EXPECT_FLOAT_EQ(s.skin_width(), 4.0f);
    EXPECT_FLOAT_EQ(s.friction(), 0.7f);
    EXPECT_TRUE(log.contains("ERR", "[PhysicsSettings] No such physics parameter gravity_scale in file "));
    EXPECT_FALSE(log.contains("ERR", "collision_radius"));
    // The built-in "default" comes first and keeps winning.
    EXPECT_FLOAT_EQ(s.materials()[static_cast<size_t>(s.material_index("default"))].density, 900.0f);
    EXPECT_EQ(s.material_index("wood"), 2);
    EXPECT_EQ(s.material_index("granite"), 1);
    // Pool: "size" alone drags the low size, not the high one.
    EXPECT_EQ(s.pool_size(), 100);
    EXPECT_EQ(s.pool_low_size(), 100);
    EXPECT_EQ(s.pool_high_size(), 500);
    EXPECT_TRUE(log.contains("ERR", "[PhysicsSettings] Unknown tag mystery"));
    EXPECT_TRUE(log.contains("ERR", "[BodyTemplates] Unknown tag shape"));
}

TEST_F(PhysicsSettingsTest, TweaksByQualityLevel) {
    struct Case {
        const char* parameter;
        int quality;
        float expected;
    };
    const Case cases[] = {
        {"step_length", 0, 0.04f}, {"step_length", 1, 0.02f}, {"step_length", 2, 0.01f}, {"step_length", 7, 0.04f},
        {"low_only", 0, 1.0f},     {"low_only", 1, 1.0f},     {"low_only", 2, 1.0f},
        {"absent", 0, 12.5f},      {"absent", 2, 12.5f},
    };
    for (const Case& c : cases) {
        settings->set_physics_quality(c.quality);
        EXPECT_FLOAT_EQ(settings->tweak(kvl::idstring(c.parameter), c.quality == 7 ? 99.0f : 12.5f), c.expected)
            << c.parameter << " at " << c.quality;
    }
    // The program asked for one the file lacks: recorded with its default.
    const auto known = settings->known_tweaks().find({kvl::idstring(""), kvl::idstring("absent")});
    ASSERT_NE(known, settings->known_tweaks().end());
    EXPECT_FLOAT_EQ(known->second[0], 12.5f);
    EXPECT_FLOAT_EQ(known->second[2], 12.5f);
    EXPECT_EQ(settings->tweaks().count({kvl::idstring(""), kvl::idstring("absent")}), 0u);
    // A program's own level is a separate key.
    const auto editor = settings->tweaks().find({kvl::idstring("editor"), kvl::idstring("step_length")});
    ASSERT_NE(editor, settings->tweaks().end());
    EXPECT_FLOAT_EQ(editor->second[0], 0.5f);
    EXPECT_TRUE(settings->tweak_flag(kvl::idstring("low_only"), false));
    EXPECT_FALSE(settings->tweak_flag(kvl::idstring("absent_flag"), false));
}

TEST_F(PhysicsSettingsTest, TemplatesInheritAndOverride) {
    const BodyTemplate& base = template_named(*settings, "base");
    EXPECT_EQ(base.collides_with_mask, 1u << 3); // 35 & 31 is 3 again
    EXPECT_TRUE(base.has_collides_with);
    EXPECT_EQ(base.material, 2);
    EXPECT_FLOAT_EQ(base.anisotropic_friction, 0.9f);
    // The settings' friction reaches templates made after it was read.
    EXPECT_FLOAT_EQ(template_named(*settings, "walker").friction, 0.7f);

    const BodyTemplate& crate = template_named(*settings, "crate");
    EXPECT_EQ(crate.name, kvl::idstring("crate"));
    EXPECT_EQ(crate.material, 2);
    EXPECT_EQ(crate.collides_with_mask, 1u << 3);
    EXPECT_FLOAT_EQ(crate.linear_damping, 0.6f); // the child node comes last
    EXPECT_EQ(crate.motion_type, 0);
    // minor_body with collides_with_wheels from the defaults drops the latter.
    EXPECT_EQ(crate.flags, (body_flags::DEFAULTS | body_flags::FINDABLE | body_flags::MINOR_BODY) &
                               ~body_flags::COLLIDES_WITH_WHEELS);

    const BodyTemplate& walker = template_named(*settings, "walker");
    EXPECT_TRUE(walker.has_walk_angle);
    EXPECT_FLOAT_EQ(walker.cos_walk_angle, 0.01f);
    EXPECT_EQ(walker.flags & 0xE3u, 0x1u); // mover callback wins over pushed_by_mover
    EXPECT_TRUE(walker.flags & body_flags::MOVER_CALLBACK);
    const BodyTemplate& flat = template_named(*settings, "flat");
    EXPECT_FLOAT_EQ(flat.cos_walk_angle, 1.0f);
    EXPECT_FLOAT_EQ(flat.water_density, 1000.0f);

    // Naming itself before it exists: the defaults stay.
    const BodyTemplate& loop = template_named(*settings, "loop");
    EXPECT_TRUE(log.contains("ERR", "[Physics] No such template loop"));
    EXPECT_FLOAT_EQ(loop.restitution, 0.1f);
    EXPECT_EQ(loop.flags, body_flags::DEFAULTS);

    const BodyTemplate& big = template_named(*settings, "big");
    EXPECT_EQ(big.collision_group, 40);
    EXPECT_TRUE(log.contains("ERR", "[BodyTemplate] Collision group cannot be greater than 31."));
    EXPECT_TRUE(log.contains("ERR", "[xml_parameter] No such parameter p=sideways for node template"));
    EXPECT_EQ(big.ray, RayResponse::BLOCK);
    EXPECT_FLOAT_EQ(big.max_angular_velocity, 6.2831855f);
}

TEST_F(PhysicsSettingsTest, CollisionClassesAndAccelerations) {
    // Groups: 0 default, 1 debris, 2 ragdoll, 3 the raycast entry.
    ASSERT_EQ(settings->collision_classes().size(), 2u);
    EXPECT_EQ(settings->collision_classes()[0].collides_with, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(settings->collision_classes()[1].collides_with, (std::vector<int32_t>{1}));
    ASSERT_EQ(settings->raycast_accelerations().size(), 1u);
    EXPECT_EQ(settings->raycast_accelerations()[0].mask_group, 3);
    // "bullet" became the third ray type.
    EXPECT_EQ(settings->raycast_accelerations()[0].ray_types, 0x5u);

    struct Case {
        const char* class_name;
        int slot;
        uint32_t w0, w2;
    };
    const Case cases[] = {
        {"", 5, 0x1u | 0x4u, 0x1u | 0x2u}, // both classes auto-pick slot 5: the later one
        {"", 6, 0x1u | 0x2u, 0x1u | 0x4u},
        {"", 9, 0x1u, 0x1u},
        {"debris", 9, 0x3u, 0x5u},
        {"nothing", 5, 0x1u, 0x1u},
    };
    for (const Case& c : cases) {
        uint32_t w[4] = {0, 0, 0, 0};
        settings->collision_class_bits(kvl::idstring(c.class_name), c.slot, w[0], w[1], w[2], w[3]);
        EXPECT_EQ(w[0], c.w0) << c.class_name << " " << c.slot;
        EXPECT_EQ(w[2], c.w2) << c.class_name << " " << c.slot;
        EXPECT_EQ(w[1] | w[3], 0u);
    }

    // A body ray in slot 1 is covered by the entry; one also in slot 9 is not.
    std::array<uint32_t, 4> mask{};
    EXPECT_TRUE(settings->body_groups_mask(0x1u, SlotMask(1), mask));
    EXPECT_EQ(mask, (std::array<uint32_t, 4>{0x8u, 0, 0, 0}));
    mask = {};
    EXPECT_FALSE(settings->ray_groups_mask(0x1u, SlotMask::from_words(0x202u, 0), mask));
    EXPECT_EQ(mask, (std::array<uint32_t, 4>{0, 0, 0x9u, 0}));
    mask = {};
    EXPECT_FALSE(settings->ray_groups_mask(0x2u, SlotMask(1), mask)); // phantom rays: not accelerated
    EXPECT_EQ(mask, (std::array<uint32_t, 4>{0, 0, 0x1u, 0}));
}

// The mask groups of a thing from the "accelerate_raycast" rules. The
// settings hand out groups in document order after the default: the default
// is group 0, then each collision class or rule takes the next.
TEST_F(PhysicsSettingsTest, MaskGroupRulesCreditEachPairToItsFirstRule) {
    std::string filler;
    for (int i = 0; i < 32; ++i)
        filler += "<collision_class name=\"c" + std::to_string(i) + "\"/>";
    const std::string worked = R"(<accelerate_raycast ray_types="body" slots="2"/>)"
                               R"(<accelerate_raycast ray_types="body phantom" slots="2 5"/>)";
    const struct {
        const char* name;
        std::string rules;
        uint32_t flags;     // body = bit 0, phantom = bit 1
        uint32_t slots;     // slots 0 to 31
        bool covered;
        uint32_t low, high; // the pair of words the side writes
    } cases[] = {
        // Rule A (group 1) takes (body, slot 2); rule B (group 2) the other
        // three pairs: both bits, not the default's.
        {"worked example", worked, 0x3u, 0x24u, true, 0x6u, 0},
        {"no rules", "", 0x1u, 0x4u, false, 0x1u, 0},
        {"flags 0 with slots", worked, 0, 0x4u, false, 0x1u, 0},
        {"flags with no slots", worked, 0x3u, 0, false, 0x1u, 0},
        {"flags 0 and no slots", worked, 0, 0, true, 0, 0},
        // (phantom, slot 2) lies in no rule when only rule A exists.
        {"partly covered", R"(<accelerate_raycast ray_types="body" slots="2"/>)", 0x3u, 0x4u, false, 0x3u, 0},
        {"group 33", filler + R"(<accelerate_raycast ray_types="body" slots="2"/>)", 0x1u, 0x4u, true, 0, 0x2u},
        {"two rules of the same pairs",
         R"(<accelerate_raycast ray_types="body" slots="2"/><accelerate_raycast ray_types="body" slots="2"/>)", 0x1u,
         0x4u, true, 0x2u, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.reset();
        folder.write("rules.xml", "<physics_settings>" + c.rules + "</physics_settings>");
        settings = std::make_unique<PhysicsSettings>();
        settings->load(folder / "rules.xml");
        std::array<uint32_t, 4> mask{};
        EXPECT_EQ(settings->body_groups_mask(c.flags, SlotMask::from_words(c.slots, 0), mask), c.covered);
        EXPECT_EQ(mask, (std::array<uint32_t, 4>{c.low, c.high, 0, 0}));
        mask = {};
        EXPECT_EQ(settings->ray_groups_mask(c.flags, SlotMask::from_words(c.slots, 0), mask), c.covered);
        EXPECT_EQ(mask, (std::array<uint32_t, 4>{0, 0, c.low, c.high}));
    }
}

TEST_F(PhysicsSettingsTest, FrustumFreezePoolsRegistered) {
    const FrustumFreezePools& pools = FrustumFreezePools::instance();
    ASSERT_EQ(pools.size(), 2u);
    const FrustumFreezePool* crates = pools.find(kvl::idstring("crates"));
    ASSERT_NE(crates, nullptr);
    EXPECT_EQ(crates->size, 20);
    EXPECT_EQ(crates->high_size, 30);
    EXPECT_EQ(crates->low_size, 20);
    const FrustumFreezePool* fallback = pools.find(kvl::idstring("default"));
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->size, 15);
    EXPECT_TRUE(fallback->keep_awake);
}

TEST_F(PhysicsSettingsTest, RayTypesAndMaskGroupsRunOut) {
    EXPECT_EQ(settings->ray_type_mask("all"), 0xFFFFFFFFu);
    EXPECT_EQ(settings->ray_type_text(0x5u, 0x2u), "body bullet -phantom");
    for (int i = 3; i < 32; ++i)
        settings->ray_type_index(kvl::idstring(("ray" + std::to_string(i)).c_str()));
    EXPECT_EQ(settings->ray_types().size(), 32u);
    try {
        settings->ray_type_index(kvl::idstring("one_too_many"));
        FAIL() << "a 33rd ray type";
    } catch (const kvl::ErrorWithCStack& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("engine/application/source/physics/physicssettings"), std::string::npos) << text;
        EXPECT_NE(text.find("_ray_types.size() <= 32 Too may ray types."), std::string::npos) << text;
    }

    // Only collision classes: 4 groups are taken, 60 more fit.
    std::string classes = "<s>";
    for (int i = 0; i < 60; ++i)
        classes += "<collision_class name=\"c" + std::to_string(i) + "\"/>";
    folder.write("many.xml", classes + "</s>");
    settings->load(folder / "many.xml");
    folder.write("one_more.xml", "<s><collision_class name=\"last\"/></s>");
    try {
        settings->load(folder / "one_more.xml");
        FAIL() << "a 65th mask group";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("_next_free_mask_group < 64 Too many mask groups."), std::string::npos);
    }
}

TEST_F(PhysicsSettingsTest, BodyNodeMatchesShapeEntries) {
    kvl::Object3D* const fl = reinterpret_cast<kvl::Object3D*>(0x10);
    kvl::Object3D* const fr = reinterpret_cast<kvl::Object3D*>(0x20);
    kvl::Object3D* const front = reinterpret_cast<kvl::Object3D*>(0x30);
    const BodyBuilder::ObjectsByName objects{{"wheel_fl", fl}, {"wheel_fr", fr}, {"front_wheel", front}};

    folder.write("body.xml", R"(<body template="crate" friction="0.2">
        <shape name="wheel*" type="capsule" mass="5"/>
        <shape name="front_wheel" collision_type="box_in_sphere" material="water"/>
      </body>)");
    kvl::XMLDocument body;
    ASSERT_TRUE(body.parse_from_file(folder / "body.xml", 0));
    BodyBuilder builder;
    ASSERT_TRUE(builder.read_description(body, objects));
    ASSERT_EQ(builder.matched_objects().size(), 3u);
    // wheel* takes both wheels, not front_wheel.
    EXPECT_EQ(builder.matched_objects()[0].object, fl);
    EXPECT_EQ(builder.matched_objects()[0].shape.type, ShapeType::CAPSULE);
    EXPECT_EQ(builder.matched_objects()[1].object, fr);
    EXPECT_EQ(builder.matched_objects()[1].shape.material, 2); // the template's wood
    EXPECT_FLOAT_EQ(builder.matched_objects()[1].shape.mass, 5.0f);
    EXPECT_EQ(builder.matched_objects()[2].object, front);
    EXPECT_EQ(builder.matched_objects()[2].shape.type, ShapeType::SPHERE);
    EXPECT_EQ(builder.matched_objects()[2].shape.material, 4);
    EXPECT_FLOAT_EQ(builder.body_template().friction, 0.2f);
    EXPECT_EQ(builder.body_template().ray_types, 0x1u);

    folder.write("phantom.xml", R"(<phantom><shape name="nothing*"/></phantom>)");
    kvl::XMLDocument phantom;
    ASSERT_TRUE(phantom.parse_from_file(folder / "phantom.xml", 0));
    BodyBuilder ghost;
    EXPECT_FALSE(ghost.read_description(phantom, objects));
    EXPECT_TRUE(ghost.phantom());
    EXPECT_TRUE(log.contains("ERR", "[BodyTemplate] No matches for object nothing*front_wheel wheel_fl wheel_fr "));
    EXPECT_EQ(ghost.body_template().ray_types, 0x2u);
    EXPECT_TRUE(ghost.body_template().flags & body_flags::NO_COLLISION);
    EXPECT_EQ(ghost.body_template().motion_type, 2);

    folder.write("editor.xml", R"(<body editor_only="true"><shape name="wheel_fl"/></body>)");
    kvl::XMLDocument editor;
    ASSERT_TRUE(editor.parse_from_file(folder / "editor.xml", 0));
    BodyBuilder editor_only;
    EXPECT_FALSE(editor_only.read_description(editor, objects));
    EXPECT_TRUE(editor_only.matched_objects().empty());
}

// Numbers that are not finite or out of their range would reach every body
// (one NaN friction turns them all NaN): each is refused with an ERR naming
// the file, the key and the text, and the default stands.
TEST_F(PhysicsSettingsTest, NumbersNotFiniteOrOutOfRangeAreRefusedNamingTheFileAndTheDefaultStands) {
    struct Case {
        const char* body;
        const char* text; // in the ERR line
        float (PhysicsSettings::*global)() const;
        float (*in_template)(const BodyTemplate&);
        float expected;
    };
    const auto friction = [](const BodyTemplate& t) { return t.friction; };
    const auto restitution = [](const BodyTemplate& t) { return t.restitution; };
    const auto damping = [](const BodyTemplate& t) { return t.linear_damping; };
    const Case cases[] = {
        {R"(<physics parameter="friction" value="nan"/>)", R"(value="nan")", &PhysicsSettings::friction, nullptr,
         0.5f},
        {R"(<physics parameter="restitution" value="nan"/>)", R"(value="nan")", &PhysicsSettings::restitution,
         nullptr, 0.4f},
        {R"(<physics parameter="restitution" value="1.5"/>)", R"(value="1.5")", &PhysicsSettings::restitution,
         nullptr, 0.4f},
        {R"(<physics parameter="skin_width" value="1e30"/>)", R"(value="1e30")", &PhysicsSettings::skin_width,
         nullptr, 2.5f},
        {R"(<physics parameter="skin_width" value="-1"/>)", R"(value="-1")", &PhysicsSettings::skin_width, nullptr,
         2.5f},
        {R"(<physics parameter="linear_damping" value="inf"/>)", R"(value="inf")", &PhysicsSettings::linear_damping,
         nullptr, 0.1f},
        {R"(<body_templates><template name="t" friction="nan"/></body_templates>)", R"(friction="nan")", nullptr,
         friction, 0.5f},
        {R"(<body_templates><template name="t" friction="-2"/></body_templates>)", R"(friction="-2")", nullptr,
         friction, 0.5f},
        {R"(<body_templates><template name="t" restitution="nan"/></body_templates>)", R"(restitution="nan")",
         nullptr, restitution, 0.4f},
        {R"(<body_templates><template name="t"><o lin_damping="-inf"/></template></body_templates>)",
         R"(lin_damping="-inf")", nullptr, damping, 0.1f},
    };
    for (const Case& c : cases) {
        settings.reset();
        log.clear();
        folder.write("bad.xml", std::string("<physics_settings>") + c.body + "</physics_settings>");
        settings = std::make_unique<PhysicsSettings>();
        settings->load(folder / "bad.xml");
        bool named = false;
        for (const auto& line : log.lines())
            named = named || (line.channel == "ERR" && line.text.find(folder / "bad.xml") != std::string::npos &&
                              line.text.find(c.text) != std::string::npos);
        EXPECT_TRUE(named) << c.body;
        const float value = c.global ? ((*settings).*c.global)() : c.in_template(template_named(*settings, "t"));
        EXPECT_FLOAT_EQ(value, c.expected) << c.body;
    }
}

// A file cut short is named and called damaged; the defaults stand and the
// start goes on.
TEST_F(PhysicsSettingsTest, ACutFileIsNamedDamagedAndTheDefaultsStand) {
    const std::string whole = settings_fixture;
    for (const size_t length : {whole.size() / 2, whole.size() - 3, size_t(30)}) {
        settings.reset();
        log.clear();
        folder.write("cut.xml", whole.substr(0, length));
        settings = std::make_unique<PhysicsSettings>();
        EXPECT_NO_THROW(settings->load(folder / "cut.xml")) << length;
        EXPECT_TRUE(log.contains("ERR", "[PhysicsSettings] File " + (folder / "cut.xml") + " is damaged")) << length;
        EXPECT_FLOAT_EQ(settings->skin_width(), 2.5f) << length;
        EXPECT_FLOAT_EQ(settings->friction(), 0.5f) << length;
    }
}

} // namespace
