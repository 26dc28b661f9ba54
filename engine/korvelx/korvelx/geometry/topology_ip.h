#pragma once
// TopologyIP: the index producer over a stored Topology. It holds a use on
// the Topology from its load until the device has uploaded it.
#include "korvelx/geometry/index_producer.h"

namespace kvl {

class TopologyIP : public IndexProducer {
public:
    static constexpr uint32_t TYPE_ID = 0x03B634BD;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || IndexProducer::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // The name and the Topology's reference id.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;
    void post_load() override;

    void describe(uint32_t& primitive_type, uint32_t& index_count) override;
    // Indices past the Topology's are left as they are.
    void produce(uint16_t* destination, uint32_t first, uint32_t count) override;
    void release_upload_hold() override;

    Topology* topology() override { return _topology; }
    const Topology* topology() const override { return _topology; }
    void set_topology(Topology* topology) { _topology = topology; }

private:
    Topology* _topology = nullptr;
    bool _holding = false;
};

} // namespace kvl
