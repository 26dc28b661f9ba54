#include "korvelx/geometry/index_producer.h"

#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/log.h"

#include <exception>

namespace kvl {

IndexProducer::~IndexProducer() {
    RenderDeviceResourceInterface* resources = RenderDeviceResourceInterface::instance();
    if (!resources)
        return;
    try {
        resources->release_index_producer(this);
    } catch (const std::exception& e) {
        log_err << e.what() << std::endl;
    }
}

} // namespace kvl
