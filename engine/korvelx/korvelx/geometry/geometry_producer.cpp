#include "korvelx/geometry/geometry_producer.h"

#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <exception>

namespace kvl {

GeometryProducer::~GeometryProducer() {
    RenderDeviceResourceInterface* resources = RenderDeviceResourceInterface::instance();
    if (!resources)
        return;
    try {
        resources->release_geometry_producer(this);
    } catch (const std::exception& e) {
        log_err << e.what() << std::endl;
    }
}

void GeometryProducer::set_geometry(Geometry*) {
    KVL_CHECK_MSG(false, "[GeometryProducer] Cant set geometry to this type of GeometryProducer.");
}

void GeometryProducer::set_topology(Topology*) {
    KVL_CHECK_MSG(false, "[GeometryProducer] Cant set topology to this type of GeometryProducer.");
}

} // namespace kvl
