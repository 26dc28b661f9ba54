#include "korvelx/drawing/line_object3d.h"

#include "korvelx/scene/model_render_context.h"
#include "korvelx/geometry/primitive_type.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/render_state_freezer.h"

#include <algorithm>
#include <cstring>

namespace kvl {

void LineObject3D::LineProducer::describe(ChannelList& channels, uint32_t& vertex_count) {
    channels = {{CT_FLOAT3, CK_POSITION}, {CT_COLOR32, CK_COLOR0}};
    const std::vector<LineVertex>* list = _owner->_draw_list;
    vertex_count = list ? static_cast<uint32_t>(list->size()) : 0;
}

void LineObject3D::LineProducer::produce(void* destination, uint32_t first, uint32_t vertices) {
    // A request past the end of the list gets what there is.
    const std::vector<LineVertex>* list = _owner->_draw_list;
    if (!list || first >= list->size())
        return;
    const size_t count = std::min<size_t>(vertices, list->size() - first);
    std::memcpy(destination, list->data() + first, count * sizeof(LineVertex));
}

LineObject3D::LineObject3D() : _shader_parameters(*this), _producer(*this) {
    RenderAtom atom;
    atom.atom_word = ATOM_WORD;
    atom.primitive_kind = LINE_LIST;
    atom.parameters = &_shader_parameters;
    atom.geometry.assign(1, &_producer);
    atom.instance_key = idstring("LineObject3D");
    _atoms.push_back(atom);
    // Frozen at every synchronisation, so that each frame's lines reach the
    // render list.
    if (RenderStateFreezer* freezer = RenderStateFreezer::instance())
        freezer->add_to_static_queue(this, 0);
    apply_controllers();
}

LineObject3D::~LineObject3D() = default;

LineObject3D::ThreadLines* LineObject3D::find_thread_lines(std::thread::id thread) {
    for (const std::unique_ptr<ThreadLines>& entry : _thread_lines)
        if (entry->thread == thread)
            return entry.get();
    return nullptr;
}

void LineObject3D::add_line(const Vector3& from, const Vector3& to, uint32_t argb) {
    platform::ScopedLock lock(_line_lock);
    if (!enabled())
        return;
    const std::thread::id self = std::this_thread::get_id();
    ThreadLines* entry = find_thread_lines(self);
    if (!entry) {
        _thread_lines.push_back(std::make_unique<ThreadLines>(ThreadLines{self, {}}));
        entry = _thread_lines.back().get();
    }
    if (entry->vertices.size() > MAX_THREAD_VERTICES)
        return;
    entry->vertices.push_back({from.x, from.y, from.z, argb});
    entry->vertices.push_back({to.x, to.y, to.z, argb});
}

void LineObject3D::clear() {
    if (threaded_rendering()) {
        schedule_render_state(FREEZE_CLEAR);
        return;
    }
    // Under the lock: another thread adding its first line grows the entry
    // vector that the search walks.
    platform::ScopedLock lock(_line_lock);
    if (ThreadLines* entry = find_thread_lines(std::this_thread::get_id()))
        entry->vertices.clear();
}

void LineObject3D::freeze(uint32_t flags) {
    // A transform scheduled in the same frame as a clear shares its entry.
    if (flags & ~FREEZE_CLEAR)
        Object3D::freeze(flags & ~FREEZE_CLEAR);
    platform::ScopedLock lock(_line_lock);
    if (flags & FREEZE_CLEAR) {
        for (const std::unique_ptr<ThreadLines>& entry : _thread_lines)
            entry->vertices.clear();
        return;
    }
    if (!enabled())
        return;
    _render_list.clear();
    for (const std::unique_ptr<ThreadLines>& entry : _thread_lines)
        _render_list.insert(_render_list.end(), entry->vertices.begin(), entry->vertices.end());
}

const std::vector<LineVertex>* LineObject3D::select_draw_list() {
    if (threaded_rendering())
        return &_render_list;
    // Only this thread appends to its own list, so it can be read after the
    // lock is left; the entry itself never moves.
    platform::ScopedLock lock(_line_lock);
    ThreadLines* entry = find_thread_lines(std::this_thread::get_id());
    return entry ? &entry->vertices : nullptr;
}

void LineObject3D::render(RenderDevice& device) {
    const std::vector<LineVertex>* list = select_draw_list();
    if (!list)
        return;
    _draw_list = list;

    _atoms.resize(1);
    _atoms[0].first_vertex = 0;
    _atoms[0].primitive_count = 0;
    uint32_t lines = static_cast<uint32_t>(list->size() / 2);
    while (lines >= LINES_PER_ATOM) {
        _atoms.back().primitive_count = LINES_PER_ATOM;
        RenderAtom next = _atoms.back();
        next.first_vertex += 2 * LINES_PER_ATOM;
        next.primitive_count = 0;
        _atoms.push_back(next);
        lines -= LINES_PER_ATOM;
    }
    _atoms.back().primitive_count = lines;

    if (ModelTemplateSource* templates = model_render_context().templates) {
        if (templates->generation() != _template_version) {
            RenderTemplate* line_template = templates->find(idstring("LineObject"));
            for (RenderAtom& atom : _atoms)
                atom.render_template = line_template;
            _template_version = templates->generation();
        }
    }

    for (const RenderAtom& atom : _atoms)
        if (atom.primitive_count != 0)
            device.submit_atom(atom);
}

std::vector<LineVertex> LineObject3D::drawn_vertices() {
    const std::vector<LineVertex>* list = select_draw_list();
    return list ? *list : std::vector<LineVertex>();
}

std::vector<LineObject3D::ThreadLines> LineObject3D::thread_lines() {
    platform::ScopedLock lock(_line_lock);
    std::vector<ThreadLines> copy;
    for (const std::unique_ptr<ThreadLines>& entry : _thread_lines)
        copy.push_back(*entry);
    return copy;
}

} // namespace kvl
