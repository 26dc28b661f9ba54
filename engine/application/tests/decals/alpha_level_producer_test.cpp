// Fade records of the alpha-level stream over a timer of the test's own.
#include "decals/alpha_level_producer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace alpha_level_producer_test {

struct AlphaLevelProducerTest : ::testing::Test {
    kvl::Timer clock;
    kvl::RampedValue time;
    AlphaLevelProducer producer;

    AlphaLevelProducerTest() {
        time.clock.set(&clock);
        time.speed = 1.0f;
        producer.set_time_source(&time);
    }

    std::vector<float> fill() {
        kvl::ChannelList channels;
        uint32_t count = 0;
        producer.geometry().describe(channels, count);
        EXPECT_EQ(channels, (kvl::ChannelList{{kvl::CT_FLOAT4, 6}}));
        std::vector<float> out(count * 4, -1.0f);
        producer.geometry().produce(out.data(), 0, count);
        return out;
    }
};

TEST_F(AlphaLevelProducerTest, FadesInBetweenStartAndEnd) {
    clock.advance(10.0f);
    producer.add(3, 100.0f, 2.0f, 4.0f, 0.25f);
    // Before any update: (2 + 4) / 4.
    EXPECT_FLOAT_EQ(producer.record(0).level, 1.5f);
    struct Step {
        float at;
        float level;
    } steps[] = {{1.0f, 1.0f}, {2.0f, 1.0f}, {4.0f, 0.5f}, {5.0f, 0.25f}, {6.0f, 1.0f}, {50.0f, 1.0f}};
    float elapsed = 0.0f;
    for (const Step& step : steps) {
        clock.advance(step.at - elapsed);
        elapsed = step.at;
        producer.update();
        ASSERT_EQ(producer.record_count(), 1u);
        const std::vector<float> vertices = fill();
        ASSERT_EQ(vertices.size(), 12u);
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(vertices[v * 4 + 0], 0.0f);
            EXPECT_EQ(vertices[v * 4 + 1], 0.0f);
            EXPECT_EQ(vertices[v * 4 + 2], 0.25f);
            EXPECT_NEAR(vertices[v * 4 + 3], step.level, 1e-5f) << "at " << step.at;
        }
    }
    clock.advance(50.0f);
    producer.update();
    EXPECT_EQ(producer.record_count(), 0u);
    EXPECT_EQ(producer.vertex_count(), 0);
}

TEST_F(AlphaLevelProducerTest, EmptyRecordsWriteNothingButStayUntilExpiry) {
    producer.add(3, 10.0f, 0.0f, 1.0f, 0.1f);
    producer.add(0, 10.0f, 0.0f, 1.0f, 0.2f);
    producer.add(6, 20.0f, 0.0f, 1.0f, 0.3f);
    clock.advance(5.0f);
    producer.update();
    EXPECT_EQ(producer.record_count(), 3u);
    EXPECT_EQ(producer.vertex_count(), 9);
    const std::vector<float> vertices = fill();
    ASSERT_EQ(vertices.size(), 36u);
    for (int v = 0; v < 9; ++v)
        EXPECT_FLOAT_EQ(vertices[v * 4 + 2], v < 3 ? 0.1f : 0.3f) << v;
    // Both of the first two expire in one update.
    clock.advance(5.0f);
    producer.update();
    EXPECT_EQ(producer.record_count(), 1u);
    EXPECT_EQ(producer.vertex_count(), 6);
    EXPECT_FLOAT_EQ(producer.record(0).threshold, 0.3f);
}

TEST_F(AlphaLevelProducerTest, ExpiriesInsideTheRingKeepTheOrder) {
    // Lifetimes 5 and 15 alternating: the short ones go, the rest stay in order.
    for (int k = 0; k < 20; ++k)
        producer.add(3, k % 2 ? 15.0f : 5.0f, 0.0f, 1.0f, static_cast<float>(k));
    EXPECT_EQ(producer.capacity(), 32u);
    clock.advance(6.0f);
    producer.update();
    ASSERT_EQ(producer.record_count(), 10u);
    for (uint32_t k = 0; k < 10; ++k)
        EXPECT_EQ(producer.record(k).threshold, static_cast<float>(2 * k + 1));
    EXPECT_EQ(producer.vertex_count(), 30);
}

TEST_F(AlphaLevelProducerTest, RingGrowsFromSixteenKeepingTheOrder) {
    for (int k = 0; k < 16; ++k)
        producer.add(3, 5.0f + k, 0.0f, 1.0f, static_cast<float>(k));
    EXPECT_EQ(producer.capacity(), 16u);
    // The oldest two go, so the ring starts past slot 0 when it grows.
    clock.advance(6.5f);
    producer.update();
    for (int k = 16; k < 19; ++k)
        producer.add(3, 50.0f, 0.0f, 1.0f, static_cast<float>(k));
    EXPECT_EQ(producer.capacity(), 32u);
    ASSERT_EQ(producer.record_count(), 17u);
    for (uint32_t k = 0; k < 17; ++k)
        EXPECT_EQ(producer.record(k).threshold, static_cast<float>(k + 2));
}

TEST_F(AlphaLevelProducerTest, NoFadeInIsFullyShown) {
    for (float fade_in : {0.0f, -1.0f}) {
        producer.add(3, 10.0f, 2.0f, fade_in, 0.5f);
        const AlphaLevelProducer::Record& record = producer.record(producer.record_count() - 1);
        EXPECT_EQ(record.level, 1.0f) << fade_in;
    }
    const std::vector<float> vertices = fill();
    for (size_t v = 0; v < vertices.size(); v += 4)
        EXPECT_TRUE(std::isfinite(vertices[v + 3]));
}

TEST_F(AlphaLevelProducerTest, FillsARangeOfVertices) {
    producer.add(2, 10.0f, 0.0f, 1.0f, 1.0f);
    producer.add(3, 10.0f, 0.0f, 1.0f, 2.0f);
    std::vector<float> out(3 * 4, -1.0f);
    producer.geometry().produce(out.data(), 1, 3);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[4 + 2], 2.0f);
    EXPECT_EQ(out[8 + 2], 2.0f);
}

} // namespace alpha_level_producer_test
