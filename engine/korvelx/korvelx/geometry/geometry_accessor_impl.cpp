#include "korvelx/geometry/geometry_accessor_impl.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/utility/log.h"

#include <algorithm>

namespace kvl {

GeometryAccessorImpl::GeometryAccessorImpl(GeometryProducer* geometry, IndexProducer* indices)
    : _geometry(geometry), _index_producer(indices) {
    AutoPtr::retain(this);
    if (_geometry) {
        if (Geometry* stored = _geometry->geometry()) {
            stored->add_use();
            _held.push_back(stored);
        }
    }
    build_vertices(false);
    if (!_index_producer) {
        queue_first_reference();
        return;
    }
    _index_view = std::make_unique<IndexView>();
    uint32_t primitive_type = TRIANGLE_LIST;
    uint32_t count = 0;
    _index_producer->describe(primitive_type, count);
    _index_view->primitive_type = primitive_type;
    _index_view->count = count;
    if (Topology* topology = _index_producer->topology()) {
        topology->add_use();
        _held.push_back(topology);
        // Never more than the topology holds, whatever was described.
        _index_view->count = std::min<uint32_t>(count, static_cast<uint32_t>(topology->indices().size()));
        _index_view->indices = topology->indices().data();
    } else {
        _index_buffer.assign(count, 0);
        _index_producer->produce(_index_buffer.data(), 0, count);
        _index_view->indices = _index_buffer.data();
    }
    queue_first_reference();
}

void GeometryAccessorImpl::queue_first_reference() {
    // The first reference waits for the frame's end: a user that keeps the
    // accessor longer retains it. Queued last, so that an accessor whose
    // construction failed is never on the list.
    release_deferred(this);
}

GeometryAccessorImpl::~GeometryAccessorImpl() {
    _stream.reset();
    for (HwUploadableResource* resource : _held)
        resource->release_use();
}

void GeometryAccessorImpl::build_vertices(bool force) {
    _stream.reset();
    if (!_geometry)
        return;
    const Geometry* stored = _geometry->geometry();
    if (stored && _geometry->update_kind() != UPDATE_DYNAMIC && !force) {
        _layout = stored->channels();
        _stream = std::make_unique<vertexstream>(*stored);
        _produced = false;
        return;
    }
    ChannelList layout;
    uint32_t vertex_count = 0;
    _geometry->describe(layout, vertex_count);
    _layout = std::move(layout);
    _vertex_buffer.assign(static_cast<size_t>(vertex_size(_layout)) * vertex_count, 0);
    _geometry->produce(_vertex_buffer.data(), 0, vertex_count);
    _stream = std::make_unique<vertexstream>(_layout, _vertex_buffer.data(), vertex_count);
    _produced = true;
}

bool GeometryAccessorImpl::layout_has(uint32_t key) const {
    return std::any_of(_layout.begin(), _layout.end(), [key](const ChannelDecl& channel) { return channel.key == key; });
}

bool GeometryAccessorImpl::require_channel(uint32_t key) {
    if (layout_has(key))
        return true;
    build_vertices(true);
    if (layout_has(key))
        return true;
    log_err << "[D3DGeometryAccessor] Cant find geometry vertex channel after force producing." << std::endl;
    return false;
}

void GeometryAccessorImpl::ensure_produced() {
    if (!_produced)
        build_vertices(true);
}

} // namespace kvl
