// The decal producer over a real pool and a timer of the test's own; vertices
// are read back from the 60-byte layout by offset.
#include "decals/decal_producer.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace decal_producer_test {

using kvl::Vector3;

DecalTexturedTriangle textured(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 t0, Vector3 t1, Vector3 t2) {
    return {{{p0, t0}, {p1, t1}, {p2, t2}}};
}

const DecalTexturedTriangle plain = textured({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});

struct FilledVertex {
    Vector3 position;
    uint32_t colour = 0;
    float u = 0, v = 0;
    Vector3 normal, v_direction, u_direction;
};

struct DecalProducerTest : ::testing::Test {
    kvl::Timer clock;
    kvl::RampedValue time;
    DecalPool pool{1 << 30, 1 << 30};
    std::unique_ptr<DecalProducer> producer;

    DecalProducerTest() {
        time.clock.set(&clock);
        time.speed = 1.0f;
        producer = std::make_unique<DecalProducer>(pool, kvl::idstring("blood"), 2.0f);
        producer->set_time_source(&time);
    }

    uint32_t place(const DecalVariationRecord& variation, std::vector<DecalTexturedTriangle> triangles,
                   Vector3 position = {}, kvl::Object3D* attached = nullptr) {
        producer->open(attached, variation, position);
        for (DecalTexturedTriangle& t : triangles)
            producer->collect(t);
        return producer->close();
    }

    std::vector<FilledVertex> fill() {
        kvl::ChannelList channels;
        uint32_t count = 0;
        producer->describe_vertices(channels, count);
        std::vector<unsigned char> bytes(count * 60);
        producer->write_vertices(bytes.data(), 0, count);
        std::vector<FilledVertex> out(count);
        for (uint32_t k = 0; k < count; ++k) {
            const unsigned char* v = bytes.data() + k * 60;
            std::memcpy(&out[k].position, v + 0, 12);
            std::memcpy(&out[k].colour, v + 12, 4);
            std::memcpy(&out[k].u, v + 16, 4);
            std::memcpy(&out[k].v, v + 20, 4);
            std::memcpy(&out[k].normal, v + 24, 12);
            std::memcpy(&out[k].v_direction, v + 36, 12);
            std::memcpy(&out[k].u_direction, v + 48, 12);
        }
        return out;
    }
};

void expect_near(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST_F(DecalProducerTest, DeclaresTheSixChannels) {
    kvl::ChannelList channels;
    uint32_t count = 1;
    producer->describe_vertices(channels, count);
    const kvl::ChannelList expected{{3, 1}, {5, 5}, {2, 7}, {8, 2}, {8, 20}, {8, 21}};
    EXPECT_EQ(channels, expected);
    EXPECT_EQ(count, 0u);
}

TEST_F(DecalProducerTest, FadesByItsTimesAndGivesTheIdBack) {
    DecalVariationRecord variation;
    variation.life = 2.0f;
    variation.fade_duration = 4.0f;
    variation.colour = 0x80336699u;
    EXPECT_EQ(place(variation, {plain}), 1u);
    EXPECT_EQ(pool.count(), 1u);
    EXPECT_EQ(pool.hard_memory(), 540);
    EXPECT_EQ(pool.soft_memory(), 540);
    const uint32_t id = producer->decals()[0].id;

    struct Step {
        float at;
        uint32_t alpha;  // 0x80 times (end - now) / (end - start), whole bytes
    } steps[] = {{1.0f, 0x80}, {3.0f, 96}, {5.0f, 32}};
    float elapsed = 0.0f;
    for (const Step& step : steps) {
        clock.advance(step.at - elapsed);
        elapsed = step.at;
        producer->update();
        EXPECT_TRUE(producer->has_decals());
        const std::vector<FilledVertex> vertices = fill();
        ASSERT_EQ(vertices.size(), 3u);
        for (const FilledVertex& v : vertices)
            EXPECT_EQ(v.colour, (step.alpha << 24) | 0x336699u) << "at " << step.at;
    }
    clock.advance(1.5f);
    producer->update();
    EXPECT_EQ(producer->decals().count(), 0u);
    EXPECT_FALSE(pool.has(id));
    EXPECT_EQ(pool.hard_memory(), 0);
    producer->update();
    EXPECT_FALSE(producer->has_decals());
}

TEST_F(DecalProducerTest, PendingFadesStartTheOldestFading) {
    DecalVariationRecord variation;
    variation.life = 10.0f;
    variation.fade_duration = 4.0f;
    for (int k = 0; k < 3; ++k)
        place(variation, {plain}, {10.0f * k, 0, 0});
    producer->add_pending_fade();
    producer->add_pending_fade();
    clock.advance(1.0f);
    producer->update();
    const DecalRing& decals = producer->decals();
    for (uint32_t k = 0; k < 2; ++k) {
        EXPECT_FLOAT_EQ(decals[k].fade_start, 1.0f);
        EXPECT_FLOAT_EQ(decals[k].fade_end, 5.0f);
    }
    EXPECT_FLOAT_EQ(decals[2].fade_start, 10.0f);
    EXPECT_FLOAT_EQ(decals[2].fade_end, 14.0f);
    EXPECT_EQ(producer->pending_fades(), 0);
}

TEST_F(DecalProducerTest, PoolLimitsReachTheProducer) {
    DecalPool small(1080, 540);
    DecalProducer limited(small, kvl::idstring("small"), 0.0f);
    limited.set_time_source(&time);
    DecalVariationRecord variation;
    variation.life = 10.0f;
    variation.fade_duration = 1.0f;
    for (int k = 0; k < 3; ++k) {
        limited.open(nullptr, variation, {});
        DecalTexturedTriangle t = plain;
        limited.collect(t);
        limited.close();
    }
    small.update();
    // Over the hard limit by one decal: the oldest goes; over the soft limit
    // by one more: the next oldest is asked to fade.
    EXPECT_EQ(limited.decals().count(), 2u);
    EXPECT_EQ(limited.pending_fades(), 1);
    limited.update();
    EXPECT_FLOAT_EQ(limited.decals()[0].fade_start, 0.0f);
    EXPECT_FLOAT_EQ(limited.decals()[1].fade_start, 10.0f);
}

TEST_F(DecalProducerTest, EmptyCloseAndAbandonAskThePoolForNothing) {
    DecalVariationRecord variation;
    EXPECT_EQ(place(variation, {}), 0u);
    EXPECT_EQ(producer->decals().count(), 0u);
    EXPECT_EQ(pool.count(), 0u);
    producer->open(nullptr, variation, {});
    DecalTexturedTriangle t = plain;
    producer->collect(t);
    producer->abandon();
    EXPECT_EQ(producer->decals().count(), 0u);
    EXPECT_EQ(pool.count(), 0u);
    // Open returns the triangles of the decals before it.
    place(variation, {plain, plain});
    EXPECT_EQ(producer->open(nullptr, variation, {}), 2u);
    producer->abandon();
}

TEST_F(DecalProducerTest, FarEnoughAtTheMinimumDistance) {
    DecalVariationRecord variation;
    place(variation, {plain}, {1, 1, 1});
    EXPECT_TRUE(producer->far_enough({3, 1, 1}));
    EXPECT_FALSE(producer->far_enough({2.9f, 1, 1}));
    EXPECT_TRUE(producer->far_enough({1, 1, 5}));
}

TEST_F(DecalProducerTest, RemovalsGiveTheIdsBack) {
    DecalVariationRecord variation;
    kvl::Object3D carrier;
    place(variation, {plain});
    place(variation, {plain}, {}, &carrier);
    place(variation, {plain});
    place(variation, {plain}, {}, &carrier);
    producer->remove_decals_on(&carrier);
    EXPECT_EQ(producer->decals().count(), 2u);
    EXPECT_EQ(pool.hard_memory(), 2 * 540);
    try {
        producer->remove_by_id(2);
        ADD_FAILURE();
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("Pool tried to remove unknown id"), std::string::npos);
    }
    producer->remove_by_id(0);
    EXPECT_EQ(producer->decals().count(), 1u);
    producer->add_pending_fade();
    producer->clear();
    EXPECT_EQ(producer->decals().count(), 0u);
    EXPECT_EQ(producer->pending_fades(), 0);
    EXPECT_EQ(pool.hard_memory(), 0);
    EXPECT_EQ(pool.count(), 0u);
}

TEST_F(DecalProducerTest, FillsTheVertexFieldByField) {
    DecalVariationRecord variation;
    variation.colour = 0xFF102030u;
    variation.texture_offset = {0.5f, 0.25f, 0.0f};
    variation.texture_scale = {0.5f, 0.25f, 1.0f};
    kvl::Object3D carrier;
    carrier.set_position({10, 0, 0});
    carrier.update_world_transform();
    // Positions 2 along x and 4 along y; u grows along x, v along y.
    place(variation,
          {textured({0, 0, 0}, {2, 0, 0}, {0, 4, 0}, {0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f})}, {}, &carrier);
    const std::vector<FilledVertex> vertices = fill();
    ASSERT_EQ(vertices.size(), 3u);
    const Vector3 positions[3] = {{10, 0, 0}, {12, 0, 0}, {10, 4, 0}};
    const float uv[3][2] = {{0.5f, 0.25f}, {1.0f, 0.25f}, {0.5f, 0.5f}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        expect_near(vertices[k].position, positions[k]);
        EXPECT_EQ(vertices[k].colour, 0xFF102030u);
        EXPECT_FLOAT_EQ(vertices[k].u, uv[k][0]);
        EXPECT_FLOAT_EQ(vertices[k].v, uv[k][1]);
        expect_near(vertices[k].normal, {0, 0, 1});
        expect_near(vertices[k].u_direction, {1, 0, 0});
        expect_near(vertices[k].v_direction, {0, 1, 0});
    }
}

TEST_F(DecalProducerTest, TextureDirectionsOfUnusualTriangles) {
    struct Case {
        const char* name;
        DecalTexturedTriangle triangle;
        Vector3 normal, u_direction, v_direction;
    } cases[] = {
        {"equal texture coordinates",
         textured({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}),
         {0, 0, 1}, {}, {}},
        // u changes along e1 only, v not at all.
        {"u along e1 only",
         textured({0, 0, 0}, {0, 3, 0}, {0, 0, 2}, {0.1f, 0.5f, 0}, {0.6f, 0.5f, 0}, {0.1f, 0.5f, 0}),
         {1, 0, 0}, {0, 1, 0}, {}},
        {"degenerate",
         textured({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}),
         {}, {0.57735f, 0.57735f, 0.57735f}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        producer->clear();
        DecalVariationRecord variation;
        place(variation, {c.triangle});
        const std::vector<FilledVertex> vertices = fill();
        ASSERT_EQ(vertices.size(), 3u);
        expect_near(vertices[0].normal, c.normal);
        expect_near(vertices[0].u_direction, c.u_direction);
        expect_near(vertices[0].v_direction, c.v_direction);
    }
}

TEST_F(DecalProducerTest, ANonLoopingAnimationHoldsItsLastFrame) {
    auto frames = std::make_shared<kvl::TextureAnimationFrames>();
    frames->repeat = false;
    for (float shift : {0.1f, 0.2f, 0.3f}) {
        kvl::TextureAnimationFrame frame;
        frame.transform = kvl::Matrix4::identity();
        frame.transform.m[3][0] = shift;
        frames->frames.push_back(frame);
    }
    DecalVariationRecord variation;
    variation.life = 100.0f;
    variation.texture_animation = frames;
    place(variation, {plain});
    const float expected_shift[] = {0.1f, 0.2f, 0.3f, 0.3f, 0.3f};
    for (float shift : expected_shift) {
        producer->update();
        const std::vector<FilledVertex> vertices = fill();
        ASSERT_EQ(vertices.size(), 3u);
        EXPECT_FLOAT_EQ(vertices[1].u, 1.0f + shift);
        EXPECT_FLOAT_EQ(vertices[2].v, 1.0f);
    }
    frames->repeat = true;
    DecalTextureAnimationPlayer looping(frames);
    for (int k = 0; k < 4; ++k)
        looping.update();
    EXPECT_EQ(looping.frame_index(), 0u) << "a looping list starts again";
}

} // namespace decal_producer_test

namespace decal_producer_test {

// Records marked by their position's x, read back oldest first.
std::vector<float> marks(const DecalRing& ring) {
    std::vector<float> out;
    for (uint32_t k = 0; k < ring.count(); ++k)
        out.push_back(ring[k].position.x);
    return out;
}

TEST(DecalRingTest, ErasesAndGrowsInRingOrder) {
    DecalRing ring;
    for (int k = 0; k < 4; ++k)
        ring.push_back().position.x = static_cast<float>(k);
    EXPECT_EQ(ring.capacity(), 4u) << "grown to exactly the count";
    ring.erase(0);
    ring.erase(1);
    EXPECT_EQ(marks(ring), (std::vector<float>{1, 3}));
    // Wraps around the end of the storage, then grows from a moved start.
    ring.push_back().position.x = 4;
    ring.push_back().position.x = 5;
    EXPECT_EQ(ring.capacity(), 4u);
    ring.push_back().position.x = 6;
    EXPECT_EQ(ring.capacity(), 5u);
    EXPECT_EQ(marks(ring), (std::vector<float>{1, 3, 4, 5, 6}));
    ring.pop_back();
    EXPECT_TRUE(ring.push_back().triangles.empty()) << "a fresh record";
    ring.clear();
    EXPECT_EQ(ring.count(), 0u);
}

} // namespace decal_producer_test
