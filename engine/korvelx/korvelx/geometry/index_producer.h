#pragma once
// IndexProducer: how 16-bit indices reach the render device, declared by a
// primitive type and an index count and filled on request.
#include "korvelx/render/device_resource.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/objects/persistent_object.h"
#include "korvelx/geometry/primitive_type.h"
#include "korvelx/objects/versioned_object.h"

#include <cstdint>

namespace kvl {

class Topology;

class IndexProducer : public PersistentObject, public DeviceResource, public VersionedObject {
public:
    static constexpr uint32_t TYPE_ID = 0x7C0D26DD;

    IndexProducer() = default;
    IndexProducer(const IndexProducer&) = default;
    // Has the device release the producer's buffer; a failure is logged.
    ~IndexProducer() override;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    virtual uint32_t update_kind() const { return UPDATE_STATIC; }
    virtual void describe(uint32_t& primitive_type, uint32_t& index_count) = 0;
    // Writes indices first to first + count - 1 into destination.
    virtual void produce(uint16_t* destination, uint32_t first, uint32_t count) = 0;
    virtual void release_upload_hold() {}
    virtual Topology* topology() { return nullptr; }
    virtual const Topology* topology() const { return nullptr; }
};

} // namespace kvl
