#pragma once
// UVDuplicationBase: the stored producers over a Geometry and a Topology.
// They declare the Geometry's channels plus the targets of the UV
// duplication pairs (which models fill when they assign UV sets) plus what
// each producer computes, and produce interleaved vertices from the planar
// memory. Each holds a use on the Geometry from its load until the device
// has uploaded it.
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/vertex_stream.h"

#include <cstdint>
#include <vector>

namespace kvl {

class UVDuplicationBase : public GeometryProducer {
public:
    static constexpr uint32_t TYPE_ID = 0xE87CA77C;

    struct UVDuplication {
        uint32_t source_key = CK_NONE;
        uint32_t target_key = CK_NONE;
    };

    bool is_a(uint32_t id) const override { return id == TYPE_ID || GeometryProducer::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // The name, the Geometry's reference id and the Topology's.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;
    // Takes the upload use on the Geometry. An index at or above the
    // Geometry's vertex count fails a check.
    void post_load() override;

    void describe(ChannelList& channels, uint32_t& vertex_count) override;
    void produce(void* destination, uint32_t first, uint32_t vertices) override;
    // Drops the upload use, once.
    void release_upload_hold() override;

    Geometry* geometry() override { return _geometry; }
    const Geometry* geometry() const override { return _geometry; }
    void set_geometry(Geometry* geometry) override { _geometry = geometry; }
    Topology* topology() override { return _topology; }
    const Topology* topology() const override { return _topology; }
    void set_topology(Topology* topology) override { _topology = topology; }

    std::vector<UVDuplication>& uv_duplication() { return _uv_duplication; }

protected:
    // Places the producer's computed channels into the declared list.
    virtual void add_computed_channels(ChannelList& channels) const = 0;
    // Fills the destination from the source (whose first element is the
    // first vertex produced).
    virtual void work(const vertexstream& destination, const vertexstream& source, uint32_t first) = 0;

    // Copies each pair's source key into its target key, two floats each.
    void duplicate_uvs(const vertexstream& destination, const vertexstream& source) const;
    // The computed keys, then the duplication targets: what the plain copy
    // must leave alone.
    std::vector<uint32_t> excluded_keys(std::initializer_list<uint32_t> computed) const;

    std::vector<UVDuplication> _uv_duplication;
    Geometry* _geometry = nullptr;
    Topology* _topology = nullptr;

private:
    bool _holding = false;
};

} // namespace kvl
