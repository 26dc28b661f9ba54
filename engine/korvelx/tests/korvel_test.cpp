#include "korvelx/korvel.h"

#include "korvelx/scene/camera.h"
#include "korvelx/image/image_parser_registry.h"
#include "korvelx/drawing/line_object3d.h"
#include "korvelx/drawing/line_object_pair.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/profiler/profiler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using kvl::Korvel;

// Every id an object file may name for the engine, in registration order.
const uint32_t engine_type_ids[] = {
    0x0FFCD100, 0x33552583, 0x62212D88, 0x7623C465, 0x7AB072D3, 0x072B4D37, 0x2C5D6201, 0x1D0B1808, 0x3C54609C,
    0x29276B1D, 0x2C1F096F, 0x5ED2532F, 0xE3A3B1CA, 0x65CC1825, 0x4C507A13, 0x03B634BD, 0x46BF31A7, 0xFFA13B80,
    0x2060697E, 0x6DA951B2, 0x76BF5B66, 0x29743550, 0x5B0168D0, 0x544E238F, 0x26A5128C, 0x28DB639A, 0x33DA0FC4,
    0x2E540F3C, 0x033606E8, 0x007FB371, 0x648A206C, 0x197345A5, 0x22126DC0, 0x679D695B, 0x3D756E0C, 0xF6C1EEF7,
    0xDD41D329, 0x95BB08F7, 0x5DC011B8, 0x74F7363F, 0x186A8BBF,
};
static_assert(std::size(engine_type_ids) == 41);

class KorvelTest : public ::testing::Test {
protected:
    std::unique_ptr<Korvel> engine = std::make_unique<Korvel>();
};

TEST_F(KorvelTest, TheFactoryMakesEveryEngineClassByItsId) {
    EXPECT_EQ(Korvel::instance(), engine.get());
    EXPECT_EQ(kvl::ObjectFactory::instance(), &engine->factory);
    std::unique_ptr<kvl::PersistentObject> model(engine->factory.create(0x62212D88));
    ASSERT_NE(model, nullptr);
    EXPECT_NE(dynamic_cast<kvl::Model*>(model.get()), nullptr);
    EXPECT_EQ(engine->factory.create(0x12345678), nullptr);
    // The shader manager's ids are its own.
    EXPECT_EQ(engine->factory.create(0x12812C1A), nullptr);

    for (uint32_t id : engine_type_ids) {
        std::unique_ptr<kvl::PersistentObject> object(engine->factory.create(id));
        ASSERT_NE(object, nullptr) << std::hex << id;
        EXPECT_EQ(object->type_id(), id) << std::hex << id;
    }
}

kvl::PersistentObject* make_other_object() { return new kvl::Object3D; }

TEST_F(KorvelTest, ALaterRegistrationKeepsTheEnginesClass) {
    engine->factory.register_type(kvl::Model::TYPE_ID, &make_other_object);
    std::unique_ptr<kvl::PersistentObject> object(engine->factory.create(kvl::Model::TYPE_ID));
    EXPECT_EQ(object->type_id(), kvl::Model::TYPE_ID);
}

TEST_F(KorvelTest, ImageParsersAndTheProfilerExist) {
    EXPECT_NE(kvl::create_image_parser("tga"), nullptr);
    EXPECT_NE(kvl::create_image_parser("dds"), nullptr);
    EXPECT_EQ(kvl::create_image_parser("png"), nullptr);
    EXPECT_NE(kvl::Profiler::instance(), nullptr);
}

TEST_F(KorvelTest, TheDebugLineObjectsHaveTheirSettings) {
    struct Expected {
        int index;
        bool depth_test;
        bool screen_space;
    };
    const Expected table[] = {
        {Korvel::LINES_NORMAL, true, false},    {Korvel::LINES_NO_Z, false, false},
        {Korvel::LINES_PERMANENT, true, false}, {Korvel::LINES_SCREEN, false, true},
        {Korvel::LINES_UNPAUSED, true, false},
    };
    std::vector<kvl::LineObject3D*> seen;
    for (const Expected& row : table) {
        kvl::LineObject3D* lines = Korvel::line_object(row.index);
        ASSERT_NE(lines, nullptr) << row.index;
        EXPECT_EQ(lines->shader_parameters().depth_test(), row.depth_test) << row.index;
        EXPECT_EQ(lines->screen_space(), row.screen_space) << row.index;
        for (kvl::LineObject3D* other : seen)
            EXPECT_NE(other, lines);
        seen.push_back(lines);
    }
    EXPECT_EQ(Korvel::line_object(5), nullptr);
    EXPECT_EQ(Korvel::line_object(-1), nullptr);
    ASSERT_NE(Korvel::screen_context(), nullptr);
    EXPECT_NE(Korvel::screen_context()->screen.transform_source(), nullptr);
}

TEST_F(KorvelTest, TheTimedPairSwitchesOnlyAfterMoreThanASecond) {
    kvl::LineObjectPair* pair = Korvel::timed_lines();
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->period(), 1.0f);
    pair->update(0.5f);
    pair->update(0.5f);
    EXPECT_EQ(pair->current_index(), 0u);
    pair->update(0.1f);
    EXPECT_EQ(pair->current_index(), 1u);
    EXPECT_EQ(pair->elapsed(), 0.0f);

    // A fresh engine's pair: 0.6 + 0.5 is above the period.
    engine.reset();
    engine = std::make_unique<Korvel>();
    pair = Korvel::timed_lines();
    pair->update(0.6f);
    pair->update(0.5f);
    EXPECT_EQ(pair->current_index(), 1u);
}

TEST_F(KorvelTest, CamerasDrawTheirFrustumIntoTheNormalDebugLines) {
    EXPECT_EQ(kvl::Camera::debug_lines(), Korvel::line_object(Korvel::LINES_NORMAL));
    engine.reset();
    EXPECT_EQ(kvl::Camera::debug_lines(), nullptr);
}

TEST_F(KorvelTest, DestructionClearsTheSingletonAndTheDrawingSet) {
    engine.reset();
    EXPECT_EQ(Korvel::instance(), nullptr);
    EXPECT_EQ(kvl::ObjectFactory::instance(), nullptr);
    for (int i = 0; i < Korvel::DEBUG_LINE_OBJECT_COUNT; ++i)
        EXPECT_EQ(Korvel::line_object(i), nullptr) << i;
    EXPECT_EQ(Korvel::timed_lines(), nullptr);
    EXPECT_EQ(Korvel::screen_context(), nullptr);
}

} // namespace
