#include "korvelx/line_object3d.h"

#include "korvelx/geodesic_sphere.h"

#include <algorithm>
#include <cstring>

namespace kvl {

void LineObject3D::LineProducer::describe(ChannelList& channels, uint32_t& vertex_count) {
    channels = {{CT_FLOAT3, CK_POSITION}, {CT_COLOR32, CK_COLOR0}};
    vertex_count = static_cast<uint32_t>(_owner->drawn_vertices().size());
}

void LineObject3D::LineProducer::produce(void* destination, uint32_t first, uint32_t vertices) {
    // The list was fixed by describe; a request past its end gets what there is.
    const std::vector<LineVertex>& list = _owner->_render_list;
    if (first >= list.size())
        return;
    const size_t count = std::min<size_t>(vertices, list.size() - first);
    std::memcpy(destination, list.data() + first, count * sizeof(LineVertex));
}

LineObject3D::LineObject3D() : _producer(*this), _shader_parameters(*this) {}

std::vector<LineVertex>& LineObject3D::calling_thread_list() {
    const std::thread::id self = std::this_thread::get_id();
    for (ThreadLines& entry : _thread_lines)
        if (entry.thread == self)
            return entry.vertices;
    _thread_lines.push_back({self, {}});
    return _thread_lines.back().vertices;
}

void LineObject3D::add_line(const Vector3& from, const Vector3& to, uint32_t argb) {
    platform::ScopedLock lock(_line_lock);
    std::vector<LineVertex>& list = calling_thread_list();
    list.push_back({from.x, from.y, from.z, argb});
    list.push_back({to.x, to.y, to.z, argb});
}

void LineObject3D::add_geodesic_sphere(const Vector3& centre, float radius, uint32_t argb, uint32_t levels) {
    for (const geodesic::Edge& edge : geodesic::edges_of(geodesic::sphere(levels)))
        add_line(centre + edge.first * radius, centre + edge.second * radius, argb);
}

void LineObject3D::clear() {
    if (threaded_rendering()) {
        schedule_render_state(FREEZE_CLEAR);
        return;
    }
    // Under the lock: another thread adding its first line grows the entry
    // vector that the search walks.
    platform::ScopedLock lock(_line_lock);
    const std::thread::id self = std::this_thread::get_id();
    for (ThreadLines& entry : _thread_lines)
        if (entry.thread == self)
            entry.vertices.clear();
}

void LineObject3D::freeze(uint32_t flags) {
    // A transform scheduled in the same frame as a clear shares its entry.
    if (flags & ~FREEZE_CLEAR)
        Object3D::freeze(flags & ~FREEZE_CLEAR);
    if (flags & FREEZE_CLEAR) {
        platform::ScopedLock lock(_line_lock);
        for (ThreadLines& entry : _thread_lines)
            entry.vertices.clear();
        return;
    }
    if (_gather)
        gather_into_render_list();
}

void LineObject3D::gather_into_render_list() {
    platform::ScopedLock lock(_line_lock);
    _render_list.clear();
    for (const ThreadLines& entry : _thread_lines)
        _render_list.insert(_render_list.end(), entry.vertices.begin(), entry.vertices.end());
}

const std::vector<LineVertex>& LineObject3D::drawn_vertices() {
    if (!threaded_rendering())
        gather_into_render_list();
    return _render_list;
}

std::vector<LineObject3D::ThreadLines> LineObject3D::thread_lines() {
    platform::ScopedLock lock(_line_lock);
    return _thread_lines;
}

} // namespace kvl
