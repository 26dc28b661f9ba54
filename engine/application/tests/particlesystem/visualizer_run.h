#pragma once
// One visualizer built from XML over a block of the channels it reads,
// reserving and filling the billboard groups of an effect manager's set 0.
#include "effect_fixture.h"

#include "particlesystem/billboard_groups.h"
#include "particlesystem/channels.h"
#include "particlesystem/effect_manager.h"
#include "particlesystem/operator_creators.h"
#include "particlesystem/particles.h"
#include "particlesystem/trail_visualizer.h"
#include "particlesystem/visualizers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace effects_tng {
namespace effect_test {

// One visualizer over a block of count records of the channels it reads,
// with the manager whose sets hold its groups.
struct VisualizerRun {
    VisualizerRun(const std::string& xml, int32_t count, float fade_out_start = 3.4028235e38f)
        : manager(make_manager(false)) {
        CreationContext context;
        context.manager = manager.get();
        context.fade_out_start = fade_out_start;
        op = create_visualizer(parse_node(xml), context);
        op->declare_access(pattern);
        resolve_channels(pattern, channels, map, indices);
        block = std::make_unique<Particles>(count, channels);
        std::memset(block->data, 0, static_cast<size_t>(block->stride) * static_cast<size_t>(count));
    }
    ~VisualizerRun() {
        // The groups go with the visualizer, before the manager.
        op.reset();
    }

    float* at(Channel c, int32_t i) { return reinterpret_cast<float*>(block->address(map.at(c), i)); }
    // The group of set 0 of a billboard or trail visualizer.
    BillboardGroup& group() {
        if (const auto* trail = dynamic_cast<const TrailVisualizer*>(op.get()))
            return *trail->groups()[0];
        return *dynamic_cast<BillboardVisualizer&>(*op).groups()[0];
    }

    // Reserves after `before` vertices of another user, sizes the buffers,
    // fills at the time; the vertices written.
    int32_t draw(float time, int32_t before = 0) {
        EffectSet& set = manager->set(0);
        if (before)
            group().reserve(before);
        std::vector<int32_t> billboards, lights, models;
        ReserveArgs reserve;
        reserve.particle_count = block->count;
        reserve.billboard_ranges = &billboards;
        reserve.light_ranges = &lights;
        reserve.model_ranges = &models;
        reserve.set_index = set.set_index();
        op->reserve_ranges(reserve);
        set.billboard_groups().prepare();
        const uint32_t* cursor = indices.data();
        const int32_t* billboard_cursor = billboards.data();
        VisualizerArgs args;
        args.block = block.get();
        args.local_time = time;
        args.cursor = &cursor;
        args.billboard_range = &billboard_cursor;
        args.set_index = set.set_index();
        op->process(args);
        EXPECT_EQ(cursor, indices.data() + indices.size());
        EXPECT_EQ(billboard_cursor, billboards.data() + billboards.size());
        start = group().range(billboards.back()).first;
        return group().range(billboards.back()).written;
    }

    // Vertex v of the range just written, channel key.
    template <class T>
    T vertex(uint32_t key, int32_t v, int component = 0) {
        const auto channel = group().writing_stream().find_channel(key);
        return (&channel.at<T>(static_cast<uint32_t>(start + v)))[component];
    }

    std::unique_ptr<EffectManager> manager;
    std::unique_ptr<Visualizer> op;
    AccessPattern pattern;
    std::vector<Channel> channels;
    ChannelIndexMap map;
    std::vector<uint32_t> indices;
    std::unique_ptr<Particles> block;
    int32_t start = 0;
};

} // namespace effect_test
} // namespace effects_tng
