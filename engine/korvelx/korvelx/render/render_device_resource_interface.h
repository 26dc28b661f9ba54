#pragma once
// RenderDeviceResourceInterface: the one access point through which scene
// objects reach whichever render device runs, for their device-side
// resources and for CPU access to meshes. The application creates it at
// start-up; devices register into it when they are built.
#include "korvelx/utility/singleton.h"

namespace kvl {

class GeometryAccessor;
class GeometryProducer;
class IndexProducer;
class RenderDevice;
class Texture;

class RenderDeviceResourceInterface : public Singleton<RenderDeviceResourceInterface> {
public:
    RenderDeviceResourceInterface();
    virtual ~RenderDeviceResourceInterface();

    static bool exists() { return instance() != nullptr; }
    // Makes the device the current one, when the interface exists.
    static void register_device(RenderDevice* device);
    // Forgets the device when it is the current one.
    static void unregister_device(RenderDevice* device);

    // Nothing happens without a device.
    void update_texture(Texture* texture);
    // The device's accessor for the pair, or null without a device.
    GeometryAccessor* geometry_accessor(GeometryProducer* geometry, IndexProducer* indices);
    // Has the device make the producer's buffers; nothing happens without a device.
    void load_geometry(GeometryProducer* producer);
    // Without a device the resource would never be released: a failed check.
    void release_texture(Texture* texture);
    void release_geometry_producer(GeometryProducer* producer);
    void release_index_producer(IndexProducer* producer);

    RenderDevice* _device = nullptr;

private:
    void check_device(int line) const;
};

} // namespace kvl
