#include "korvelx/objects/clone_mapping.h"
#include "korvelx/controllers/const_controllers.h"
#include "korvelx/controllers/controller_types.h"
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/objects/reference_map.h"

#include "../objects/interface_ids.h"
#include "record_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace kvl;
using kvl_test::RecordBytes;

using kvl::test::CLONABLE_ID;
using kvl::test::PERSISTENT_ID;
constexpr uint32_t CONTROLLER_ID = 0x7A136AF5;
constexpr uint32_t FLOAT_ID = 0x71015166;
constexpr uint32_t VECTOR2_ID = 0x787D4CEB;
constexpr uint32_t VECTOR3_ID = 0x1F014604;
constexpr uint32_t ROTATION_ID = 0x564E7A11;

struct ControllerClass {
    const char* name;
    uint32_t id;
    uint32_t interface_id;
    bool in_factory;
    bool keyed;
};

const ControllerClass classes[] = {
    {"ConstFloatController", 543189374, FLOAT_ID, true, false},
    {"StepFloatController", 1839813042, FLOAT_ID, true, true},
    {"LinearFloatController", 1992252262, FLOAT_ID, true, true},
    {"BezierFloatController", 695481680, FLOAT_ID, true, true},
    {"StepVector2Controller", 1236369147, VECTOR2_ID, false, true},
    {"ConstVector3Controller", 1526819024, VECTOR3_ID, true, false},
    {"StepVector3Controller", 1414407055, VECTOR3_ID, true, true},
    {"LinearVector3Controller", 648352396, VECTOR3_ID, true, true},
    {"BezierVector3Controller", 685466522, VECTOR3_ID, true, true},
    {"ConstRotationController", 777260860, ROTATION_ID, true, false},
    {"QuatStepRotationController", 8369009, ROTATION_ID, true, true},
    {"QuatLinearRotationController", 1686773868, ROTATION_ID, true, true},
    {"QuatBezRotationController", 426984869, ROTATION_ID, true, true},
};

std::unique_ptr<Controller> make(uint32_t id) {
    if (id == StepVector2Controller::TYPE_ID)
        return std::make_unique<StepVector2Controller>();
    ObjectFactory factory;
    register_controller_types(factory);
    return std::unique_ptr<Controller>(dynamic_cast<Controller*>(factory.create(id)));
}

TEST(Controllers, FactoryTypeIdsAndIsA) {
    ObjectFactory factory;
    register_controller_types(factory);
    EXPECT_EQ(factory.create(StepVector2Controller::TYPE_ID), nullptr);
    const uint32_t interfaces[] = {FLOAT_ID, VECTOR2_ID, VECTOR3_ID, ROTATION_ID};
    for (const ControllerClass& c : classes) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Controller> controller = make(c.id);
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->type_id(), c.id);
        for (uint32_t yes : {c.id, c.interface_id, CONTROLLER_ID, PERSISTENT_ID, CLONABLE_ID})
            EXPECT_TRUE(controller->is_a(yes)) << std::hex << yes;
        for (uint32_t other : interfaces) {
            if (other != c.interface_id) {
                EXPECT_FALSE(controller->is_a(other)) << std::hex << other;
            }
        }
        for (const ControllerClass& d : classes) {
            if (d.id != c.id) {
                EXPECT_FALSE(controller->is_a(d.id)) << d.name;
            }
        }
        EXPECT_FALSE(controller->is_a(0x74F7363F));
        EXPECT_EQ(controller->name(), idstring());
        // Owners share their controllers when they are cloned.
        EXPECT_EQ(controller->clone(), nullptr);
    }
}

// Evaluates through the value interface the controller has, starting from a
// sentinel; the output is read back as up to four floats.
std::vector<float> evaluate(Controller& controller, float time) {
    const float t = time;
    if (auto* f = dynamic_cast<FloatController*>(&controller)) {
        float v = -99.0f;
        f->evaluate(t, v);
        return {v};
    }
    if (auto* f = dynamic_cast<Vector2Controller*>(&controller)) {
        Vector2 v(-99.0f, -99.0f);
        f->evaluate(t, v);
        return {v.x, v.y};
    }
    if (auto* f = dynamic_cast<Vector3Controller*>(&controller)) {
        Vector3 v(-99.0f, -99.0f, -99.0f);
        f->evaluate(t, v);
        return {v.x, v.y, v.z};
    }
    auto& r = dynamic_cast<RotationController&>(controller);
    GQuat v(-99.0f, -99.0f, -99.0f, -99.0f);
    r.evaluate(t, v);
    return {v.x, v.y, v.z, v.w};
}

TEST(Controllers, FreshControllersGiveTheirDefaults) {
    for (const ControllerClass& c : classes) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Controller> controller = make(c.id);
        const std::vector<float> v = evaluate(*controller, 1.0f);
        std::vector<float> expected(v.size(), -99.0f);
        if (!c.keyed) {
            // Constants start at 0, (0, 0, 0) and the identity rotation.
            expected.assign(v.size(), 0.0f);
            if (v.size() == 4)
                expected[3] = 1.0f;
        }
        EXPECT_EQ(v, expected);
        EXPECT_EQ(controller->start_time(), 0.0f);
        EXPECT_EQ(controller->end_time(), 0.0f);
        EXPECT_FALSE(controller->is_looping());
    }
}

TEST(Controllers, StepAgainstLinearAroundKeys) {
    struct Case {
        float t;
        float step, linear;
    };
    // Keys (0, 0), (1, 10), (2, 20).
    const Case cases[] = {
        {-1.0f, 0, 0},   {0.0f, 0, 0},   {0.5f, 0, 5},     {1.0f, 0, 10},
        {1.25f, 10, 12.5f}, {2.0f, 10, 20}, {3.0f, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        // Fresh controllers each time, so that no cached bracket decides.
        StepFloatController step;
        LinearFloatController linear;
        for (float k : {0.0f, 1.0f, 2.0f}) {
            step.set_key(k, k * 10.0f);
            linear.set_key(k, k * 10.0f);
        }
        float s = -99.0f;
        float l = -99.0f;
        step.evaluate(c.t, s);
        linear.evaluate(c.t, l);
        EXPECT_FLOAT_EQ(s, c.step);
        EXPECT_FLOAT_EQ(l, c.linear);
    }
}

TEST(Controllers, KeyedValuesOfEachKind) {
    LinearVector3Controller position;
    position.set_key(0.0f, {0, 0, 0});
    position.set_key(2.0f, {10, -20, 4});
    Vector3 p;
    position.evaluate(0.5f, p);
    EXPECT_FLOAT_EQ(p.x, 2.5f);
    EXPECT_FLOAT_EQ(p.y, -5.0f);
    EXPECT_FLOAT_EQ(p.z, 1.0f);

    const GQuat a = GQuat::from_axis_angle({0, 0, 1}, 0.0f);
    const GQuat b = GQuat::from_axis_angle({0, 0, 1}, 1.2f);
    QuatLinearRotationController turn;
    turn.set_key(1.0f, a);
    turn.set_key(3.0f, -b);
    GQuat q;
    turn.evaluate(1.5f, q);
    EXPECT_NEAR(std::fabs(q.dot(GQuat::from_axis_angle({0, 0, 1}, 0.3f))), 1.0f, 1e-6f);

    QuatStepRotationController steps;
    steps.set_key(0.0f, a);
    steps.set_key(1.0f, b);
    steps.evaluate(0.99f, q);
    EXPECT_EQ(q, a);
    steps.evaluate(1.01f, q);
    EXPECT_EQ(q, b);

    BezierFloatController eased;
    eased.set_key(0.0f, {0.0f, 0.0f, 0.0f});
    eased.set_key(2.0f, {20.0f, 0.0f, 0.0f});
    float f = 0.0f;
    eased.evaluate(0.5f, f);
    EXPECT_NEAR(f, 3.125f, 1e-5f);

    const GQuat mid = GQuat::from_axis_angle({1, 0, 0}, 0.5f);
    QuatBezRotationController curve;
    curve.set_key(0.0f, {a, a, mid});
    curve.set_key(1.0f, {b, mid, b});
    curve.evaluate(0.0f, q);
    EXPECT_EQ(q, a);
    curve.evaluate(1.0f, q);
    EXPECT_NEAR(std::fabs(q.dot(b)), 1.0f, 1e-6f);
}

TEST(Controllers, EvaluateMatrix) {
    ConstRotationController fixed;
    fixed.value = GQuat::from_axis_angle({0, 0, 1}, 0.7f);
    Matrix4 m;
    m.m[3][0] = 5.0f;
    fixed.evaluate_matrix(0.0f, m);
    EXPECT_EQ(m, fixed.value.to_matrix());

    QuatLinearRotationController keyed;
    keyed.set_key(0.0f, GQuat::from_axis_angle({0, 1, 0}, 0.4f));
    keyed.evaluate_matrix(3.0f, m);
    EXPECT_EQ(m, GQuat::from_axis_angle({0, 1, 0}, 0.4f).to_matrix());
    // A track without a value gives the identity rather than an undefined rotation.
    QuatBezRotationController empty;
    m.m[0][1] = 3.0f;
    empty.evaluate_matrix(1.0f, m);
    EXPECT_EQ(m, Matrix4::identity());
}

// Saves a controller with its name into a fresh archive.
std::string saved(Controller& controller) {
    Archive out = kvl_test::growing_archive();
    CloneMapping ids;
    controller.save(out, ids);
    return kvl_test::bytes_of(out);
}

TEST(Controllers, RecordsAreTheHeaderThenTheValueOrTrack) {
    ConstRotationController fixed;
    fixed.set_name(idstring("spin"));
    fixed.value = {0.0f, 0.5f, 0.0f, 0.75f};
    EXPECT_EQ(saved(fixed), RecordBytes().text("spin").floats({0.0f, 0.5f, 0.0f, 0.75f}).bytes);

    BezierVector3Controller curve;
    curve.set_key(1.5f, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    curve.track.loop = true;
    EXPECT_EQ(saved(curve), RecordBytes()
                                .text("")
                                .u32(2)
                                .floats({1.5f, 1.5f})
                                .u32(1)
                                .floats({1.5f, 1, 2, 3, 4, 5, 6, 7, 8, 9})
                                .bytes);

    QuatStepRotationController loaded;
    const std::string record =
        RecordBytes().text("q").u32(0).floats({0.0f, 4.0f}).u32(2).floats({0, 0, 0, 0, 1, 4, 0, 0, 1, 0}).bytes;
    Archive in = kvl_test::archive_over(record);
    ReferenceMap references;
    loaded.load(in, references);
    EXPECT_EQ(in.position(), record.size());
    EXPECT_EQ(loaded.name(), idstring("q"));
    EXPECT_EQ(loaded.end_time(), 4.0f);
    GQuat q;
    loaded.evaluate(5.0f, q);
    EXPECT_EQ(q, GQuat(0, 0, 1, 0));
    EXPECT_EQ(saved(loaded), record);
}

TEST(Controllers, EveryClassRoundTripsItsRecordByteForByte) {
    for (const ControllerClass& c : classes) {
        SCOPED_TRACE(c.name);
        // A record with a name, a looping flag, a range and two keys of the
        // class's width, or the constant's value.
        std::unique_ptr<Controller> probe = make(c.id);
        const size_t value_floats = evaluate(*probe, 0.0f).size();
        size_t key_floats = value_floats;
        if (c.id == BezierFloatController::TYPE_ID || c.id == BezierVector3Controller::TYPE_ID ||
            c.id == QuatBezRotationController::TYPE_ID)
            key_floats *= 3;
        RecordBytes record;
        record.text(c.name);
        float next = 0.25f;
        if (c.keyed) {
            record.u32(2).floats({-1.0f, 2.0f}).u32(2);
            for (float time : {0.0f, 1.0f}) {
                record.f32(time);
                for (size_t i = 0; i < key_floats; ++i, next += 0.5f)
                    record.f32(next);
            }
        } else {
            for (size_t i = 0; i < value_floats; ++i, next += 0.5f)
                record.f32(next);
        }
        std::unique_ptr<Controller> controller = make(c.id);
        Archive in = kvl_test::archive_over(record.bytes);
        ReferenceMap references;
        controller->load(in, references);
        EXPECT_EQ(in.position(), record.bytes.size());
        EXPECT_EQ(saved(*controller), record.bytes);
        if (c.keyed) {
            EXPECT_TRUE(controller->is_looping());
            EXPECT_EQ(controller->start_time(), -1.0f);
            EXPECT_EQ(controller->end_time(), 2.0f);
        }
        // One byte short of the record fails the load.
        std::unique_ptr<Controller> short_one = make(c.id);
        Archive truncated = kvl_test::archive_over(record.bytes.substr(0, record.bytes.size() - 1));
        EXPECT_ANY_THROW(short_one->load(truncated, references));
    }
}

TEST(Controllers, FlaggedEmptyRecordYieldsNothing) {
    LinearFloatController controller;
    Archive in = kvl_test::archive_over(RecordBytes().text("").u32(1).floats({0, 1}).u32(1).floats({0, 7}).bytes);
    ReferenceMap references;
    controller.load(in, references);
    float v = -99.0f;
    controller.evaluate(0.0f, v);
    EXPECT_EQ(v, -99.0f);
}

} // namespace
