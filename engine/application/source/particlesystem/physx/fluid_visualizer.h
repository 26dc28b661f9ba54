#pragma once
// How a fluid's particles are drawn. Each definition has one visualizer; the
// billboard one describes its billboards by a configuration, takes a group
// for it in the fluid manager's billboard groups and, each frame, reserves
// one billboard per particle and writes them.
#include "particlesystem/billboard_config.h"

#include "korvelx/utility/maths/vector2.h"

#include <cstdint>
#include <vector>

namespace kvl {
class Node;
}

namespace effects_tng {
class BillboardGroup;
class BillboardGroups;
} // namespace effects_tng

struct LiveFluid;

class FluidVisualizer {
public:
    FluidVisualizer() = default;
    FluidVisualizer(const FluidVisualizer&) = delete;
    FluidVisualizer& operator=(const FluidVisualizer&) = delete;
    virtual ~FluidVisualizer() = default;
    // Reads the element and takes a group in the manager's billboard groups.
    virtual void configure(effects_tng::BillboardGroups& groups, const kvl::Node& node) = 0;
    // Before the groups prepare: a range for the fluid's particles, its index
    // appended to the list.
    virtual void reserve(const LiveFluid& fluid, std::vector<int32_t>& ranges) = 0;
    // After they prepared: the next index of the cursor, its range written.
    virtual void write(const LiveFluid& fluid, std::vector<int32_t>::const_iterator& cursor) = 0;
};

class BillboardFluidVisualizer : public FluidVisualizer {
public:
    BillboardFluidVisualizer() = default;
    // Gives back the group and the texture references configure took.
    ~BillboardFluidVisualizer() override;

    void configure(effects_tng::BillboardGroups& groups, const kvl::Node& node) override;
    void reserve(const LiveFluid& fluid, std::vector<int32_t>& ranges) override;
    void write(const LiveFluid& fluid, std::vector<int32_t>::const_iterator& cursor) override;

    const kvl::BillboardConfig& config() const { return _config; }
    effects_tng::BillboardGroup* group() const { return _group; }
    const kvl::Vector2& size() const { return _size; }
    bool per_particle_size() const { return _per_particle_size; }
    bool invisible_until_rested() const { return _invisible_until_rested; }
    bool oriented() const { return _oriented; }
    bool rotation_aligned() const { return _rotation_aligned; }
    // Where the particle normal goes: the producer turns normal-locked and
    // normal-facing billboards by the billboard normal (47); the other
    // oriented kinds keep it in the vertex normal (2), which the producer
    // passes through.
    uint32_t normal_key() const;
    float hdr_scale() const { return _hdr_scale; }

private:
    effects_tng::BillboardGroups* _groups = nullptr;
    kvl::BillboardConfig _config;
    effects_tng::BillboardGroup* _group = nullptr;
    kvl::Vector2 _size{1.0f, 1.0f};
    bool _per_particle_size = false;
    bool _invisible_until_rested = false;
    bool _oriented = false;
    bool _rotation_aligned = false;
    float _hdr_scale = 1.0f;
};
