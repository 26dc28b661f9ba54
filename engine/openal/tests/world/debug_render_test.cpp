// The "show_sound" view: instances draw themselves, ambient entries near
// the listener show their range as yellow spheres.
#include "../support/world_fixture.h"

#include "korvelx/drawing/line_object3d.h"

#include <cmath>
#include <vector>

namespace debug_render_test {

using openal_test::UpdatedInstance;
using openal_test::WorldFixture;

kvl::idstring id(const char* text) { return kvl::idstring(text); }

// Keeps every segment it is given.
class RecordingLines : public kvl::LineObject3D {
public:
    struct Segment {
        kvl::Vector3 from, to;
        uint32_t argb;
    };
    void add_line(const kvl::Vector3& from, const kvl::Vector3& to, uint32_t argb) override {
        segments.push_back({from, to, argb});
    }
    std::vector<Segment> segments;
};

class DebugRenderTest : public WorldFixture {
protected:
    void ambient_at(const kvl::Vector3& at) {
        openal::SoundObject& object = sound("near");  // range 10 m
        object.set_position(at);
        object.set_ambient(true);
        ASSERT_NE(object.play(nullptr, 1, 0), nullptr);
    }
};

TEST_F(DebugRenderTest, AmbientEntriesNearTheListenerDrawTheirRange) {
    start_world();
    kvl::Object3D& ear = object_at({0, 0, 0});
    world->add_listener(&ear, nullptr, nullptr);
    const kvl::Vector3 centre{0, 3000, 100};
    ambient_at(centre);
    ambient_at({0, 6000, 0});  // beyond 5000: not drawn
    auto* instance = new UpdatedInstance;
    world->register_instance(objects.front().get(), instance, id("sfx"));

    RecordingLines lines;
    bool show_sound = true;
    world->set_debug_view(&lines, &show_sound);
    world->debug_render();

    EXPECT_EQ(instance->draws, 1);
    ASSERT_FALSE(lines.segments.empty());
    for (const RecordingLines::Segment& segment : lines.segments) {
        EXPECT_EQ(segment.argb, 0xFFFFFF00u);
        EXPECT_NEAR((segment.from - centre).length(), 1000.0f, 0.5f);
        EXPECT_NEAR((segment.to - centre).length(), 1000.0f, 0.5f);
    }
}

TEST_F(DebugRenderTest, NothingIsDrawnWithTheFlagOffOrWithoutListeners) {
    start_world();
    ambient_at({0, 1000, 0});
    auto* instance = new UpdatedInstance;
    world->register_instance(objects.front().get(), instance, id("sfx"));
    RecordingLines lines;
    bool show_sound = false;
    world->set_debug_view(&lines, &show_sound);
    world->debug_render();
    EXPECT_EQ(instance->draws, 0);
    EXPECT_TRUE(lines.segments.empty());

    // Instances draw with no listener; ambient ranges need one.
    show_sound = true;
    world->debug_render();
    EXPECT_EQ(instance->draws, 1);
    EXPECT_TRUE(lines.segments.empty());
}

} // namespace debug_render_test
