#pragma once
// DynamicObject3D: a scene object that produces its own vertices on demand
// (decals, custom geometry). Its geometry producer hands the device's
// questions to the object unchanged.
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/scene/renderable_object3d.h"

#include <cstdint>

namespace kvl {

class DynamicObject3D : public RenderableObject3D {
public:
    // Shares the renderable objects' id.
    static constexpr uint32_t TYPE_ID = 0x3A6E0F0D;

    class DynamicObject3DGP : public GeometryProducer {
    public:
        explicit DynamicObject3DGP(DynamicObject3D& object) : _object(&object) {}

        uint32_t update_kind() const override { return _object->vertex_update_kind(); }
        void describe(ChannelList& channels, uint32_t& vertex_count) override {
            _object->describe_vertices(channels, vertex_count);
        }
        void produce(void* destination, uint32_t first, uint32_t vertices) override {
            _object->write_vertices(destination, first, vertices);
        }

    private:
        DynamicObject3D* _object;
    };

    DynamicObject3D() : _producer(*this) {}
    DynamicObject3D(const DynamicObject3D& other) : RenderableObject3D(other), _producer(*this) {}


    // What the producers ask; derived classes give them meaning.
    virtual bool vertices_ready() { return true; }
    virtual void describe_vertices(ChannelList&, uint32_t&) {}
    virtual void write_vertices(void*, uint32_t, uint32_t) {}
    virtual bool indices_ready() { return true; }
    virtual void describe_indices(ChannelList&, uint32_t&) {}
    virtual void write_indices(void*, uint32_t, uint32_t) {}
    virtual uint32_t vertex_update_kind() const { return UPDATE_DYNAMIC; }

    GeometryProducer& geometry_producer() { return _producer; }

private:
    DynamicObject3DGP _producer;
};

} // namespace kvl
