// The producer's debug lines in a running idle game, whose debug flags and
// shared line objects are the application's own.
#include "decals/decal_producer.h"

#include "../application/application_fixture.h"
#include "recording_render_device.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"
#include "korvelx/scene/object3d.h"

#include <thread>

namespace decal_producer_debug_test {

using kvl::Vector3;

std::vector<Vector3> vertices_of_colour(kvl::LineObject3D& lines, uint32_t colour) {
    std::vector<Vector3> found;
    for (const auto& list : lines.thread_lines())
        if (list.thread == std::this_thread::get_id())
            for (const kvl::LineVertex& vertex : list.vertices)
                if (vertex.color == colour)
                    found.push_back({vertex.x, vertex.y, vertex.z});
    return found;
}

class DecalProducerDebugTest : public kvl_test::ApplicationFixture {};

TEST_F(DecalProducerDebugTest, FlagsDrawTheCollectedAndTheKeptTriangles) {
    start_idle_game();
    kvl::LineObject3D* lines = kvl::Korvel::line_object(kvl::Korvel::LINES_NORMAL);
    ASSERT_NE(lines, nullptr);
    lines->clear();
    DecalPool pool(1 << 20, 1 << 20);
    DecalProducer producer(pool, kvl::idstring("debug"), 0.0f);
    kvl::Object3D carrier;
    carrier.set_position({0, 0, 5});
    carrier.update_world_transform();
    const DecalTexturedTriangle triangle{{{{0, 0, 0}, {}}, {{1, 0, 0}, {}}, {{0, 1, 0}, {}}}};

    auto place = [&] {
        producer.open(&carrier, DecalVariationRecord(), {});
        DecalTexturedTriangle t = triangle;
        producer.collect(t);
        producer.close();
    };
    place();
    EXPECT_TRUE(vertices_of_colour(*lines, 0xFF00FFFFu).empty()) << "flag off";
    *application->debug_flag(kvl::idstring("show_decals")) = true;
    place();
    *application->debug_flag(kvl::idstring("show_decals")) = false;
    const std::vector<Vector3> collected = vertices_of_colour(*lines, 0xFF00FFFFu);
    ASSERT_EQ(collected.size(), 6u);
    EXPECT_EQ(collected[0], Vector3(0, 0, 5));
    EXPECT_EQ(collected[1], Vector3(1, 0, 5));
    lines->clear();

    kvl_test::RecordingRenderDevice device;
    producer.render(device);
    EXPECT_TRUE(vertices_of_colour(*lines, 0xFFFFFFFFu).empty());
    *application->debug_flag(kvl::idstring("show_decal_geometry")) = true;
    producer.render(device);
    *application->debug_flag(kvl::idstring("show_decal_geometry")) = false;
    // Two decals of one triangle each, three edges of two vertices.
    EXPECT_EQ(vertices_of_colour(*lines, 0xFFFFFFFFu).size(), 12u);
    lines->clear();
}

} // namespace decal_producer_debug_test
