#pragma once
// GeometryProducer: how vertices reach the render device. The device asks
// describe for the layout and vertex count, then produce for the vertices:
// once for static data (update kind 0), at every draw for dynamic data (1),
// or again whenever the revision changed (2).
#include "korvelx/render/device_resource.h"
#include "korvelx/objects/instance_id_object.h"
#include "korvelx/objects/persistent_object.h"
#include "korvelx/objects/versioned_object.h"
#include "korvelx/geometry/vertex_channel.h"

#include <cstdint>

namespace kvl {

class Geometry;
class Topology;

enum UpdateKind : uint32_t {
    UPDATE_STATIC = 0,
    UPDATE_DYNAMIC = 1,
    UPDATE_REFRESHED = 2,
};

class GeometryProducer : public PersistentObject,
                         public DeviceResource,
                         public VersionedObject,
                         public InstanceIdObject<GeometryProducer> {
public:
    static constexpr uint32_t TYPE_ID = 0x5B504537;

    GeometryProducer() = default;
    GeometryProducer(const GeometryProducer&) = default;
    // Has the device release the producer's buffers; a failure is logged,
    // since a destructor cannot raise it.
    ~GeometryProducer() override;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    void set_database(ObjectDatabase* database) override { _database = database; }
    ObjectDatabase* database() const { return _database; }

    virtual uint32_t update_kind() const { return UPDATE_STATIC; }
    virtual void describe(ChannelList& channels, uint32_t& vertex_count) = 0;
    // Writes vertices first to first + vertices - 1 of the described layout,
    // interleaved, into destination.
    virtual void produce(void* destination, uint32_t first, uint32_t vertices) = 0;
    // The device has its own copy now.
    virtual void release_upload_hold() {}
    // True only for a stream of per-instance values.
    virtual bool per_instance_stream() const { return false; }
    virtual Geometry* geometry() { return nullptr; }
    virtual const Geometry* geometry() const { return nullptr; }
    // Producers without a Geometry refuse one with a failed check.
    virtual void set_geometry(Geometry* geometry);
    virtual Topology* topology() { return nullptr; }
    virtual const Topology* topology() const { return nullptr; }
    virtual void set_topology(Topology* topology);

private:
    ObjectDatabase* _database = nullptr;
};

} // namespace kvl
