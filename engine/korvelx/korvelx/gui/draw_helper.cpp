#include "korvelx/gui/draw_helper.h"

#include "korvelx/gui/atommerger.h"
#include "korvelx/gui/workspace.h"
#include "korvelx/gui/workspace_object.h"
#include "korvelx/materials/texture_channels.h"
#include "korvelx/render/render_device.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <vector>

namespace kvl_gui {

namespace draw_helper_detail {

// Compares pointers by their value, as the key's fields are ordered.
template <typename T>
uintptr_t address(T* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

} // namespace draw_helper_detail

bool MergeKey::operator<(const MergeKey& o) const {
    using draw_helper_detail::address;
    return std::make_tuple(screen, billboard, layer, address(texture), address(material), uv_channels,
                           address(render_template), blended, wrapped, address(workspace)) <
           std::make_tuple(o.screen, o.billboard, o.layer, address(o.texture), address(o.material), o.uv_channels,
                           address(o.render_template), o.blended, o.wrapped, address(o.workspace));
}

void gui_vertex_channels(kvl::ChannelList& channels, int32_t uv_channels) {
    channels = {{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_COLOR32, kvl::CK_COLOR0}};
    for (int32_t i = 0; i < uv_channels; ++i)
        channels.push_back({kvl::CT_FLOAT2, kvl::CK_UV0 + uint32_t(i)});
}

int32_t gui_diffuse_texture_index() {
    static const int32_t index = [] {
        const std::optional<uint32_t> found = kvl::texture_channel_index(kvl::idstring("diffuse_texture"));
        return found ? int32_t(*found) : -1;
    }();
    return index;
}

DrawHelper::DrawHelper(WorkspaceObject* owner, int32_t part) : _owner(owner), _part(part) {
    _geometry.atom_word = ATOM_WORD;
    _geometry.primitive_kind = TRIANGLE_LIST;
    _geometry.parameters = owner->shader_parameters(part);
    _geometry.geometry = {this};
    _geometry.primitive_count = 2;
    _geometry.instance_key = kvl::idstring("WorkspaceObject");
    _merger = owner->workspace()->merger();
    set_merged(true);
}

DrawHelper::~DrawHelper() { detach(); }

void DrawHelper::prefetch_merged(const AtomMergerObject* object) {
    // Addresses only: nothing of the object is read yet.
    __builtin_prefetch(&static_cast<const DrawHelper*>(object)->_owner);
    __builtin_prefetch(object);
}

void DrawHelper::prefetch_records() const {
    // The owner's first lines hold its record; a quad or line kind's own
    // record follows its helper, which comes right after the object's own
    // fields. Addresses are reckoned as numbers: a helper of its own lies
    // anywhere.
    const uintptr_t owner = reinterpret_cast<uintptr_t>(_owner);
    const uintptr_t self = reinterpret_cast<uintptr_t>(this);
    for (const uintptr_t at : {owner, owner + 64, owner + 127})
        __builtin_prefetch(reinterpret_cast<const void*>(at));
    if (self > owner + 128 && self - owner < 1024)
        for (const uintptr_t at : {self + sizeof(DrawHelper), self + sizeof(DrawHelper) + 63})
            __builtin_prefetch(reinterpret_cast<const void*>(at));
}

void DrawHelper::describe(kvl::ChannelList& channels, uint32_t& vertex_count) {
    gui_vertex_channels(channels, _owner->uv_channels());
    vertex_count = 3 * _geometry.primitive_count;
}

void DrawHelper::produce(void* destination, uint32_t first, uint32_t vertices) {
    const uint32_t size = gui_vertex_size(_owner->uv_channels());
    const uint32_t count = 3 * _owner->triangle_count(_part);
    if (first == 0 && vertices == count) {
        _owner->write_vertices(static_cast<uint8_t*>(destination), _part);
        return;
    }
    // A range, or a count that changed since the draw: only what both hold.
    std::vector<uint8_t> all(size_t(count) * size);
    _owner->write_vertices(all.data(), _part);
    if (first >= count)
        return;
    const uint32_t copied = std::min(vertices, count - first);
    std::memcpy(destination, all.data() + size_t(first) * size, size_t(copied) * size);
}

void DrawHelper::fill(MergeKey& key, kvl::RenderAtom& geometry, GuiBox& bounds) {
    Workspace* workspace = _owner->workspace();
    const Workspace::RenderState& state = workspace->render_state();
    const WorkspaceObject::Interface& side = _owner->render_interface();
    kvl::RenderTemplate* render_template = _owner->refreshed_template();
    key.screen = state.screen;
    key.billboard = state.billboard;
    key.layer = side.layer;
    key.texture = _owner->texture(gui_diffuse_texture_index(), _part);
    key.material = _owner->material();
    key.uv_channels = _owner->uv_channels();
    key.render_template = render_template;
    key.blended = side.destination_blend != BLEND_INVERSE_SOURCE_ALPHA;
    key.wrapped = side.wrap_mode != 0;
    // Screen workspaces share one clip space, so their objects merge across them.
    key.workspace = state.screen ? nullptr : workspace;
    _geometry.primitive_count = _owner->triangle_count(_part);
    _geometry.sort_depth = _owner->depth();
    _geometry.render_template = render_template;
    geometry = _geometry;
    bounds = GuiBox();
    _owner->bounds(bounds);
}

float DrawHelper::depth() { return _owner->depth(); }

void DrawHelper::set_merged(bool on) {
    if (!_merger)
        return;
    if (on && !_merged) {
        _merger->add(this);
        _merged = true;
        note_slot();
    } else if (!on && _merged) {
        _merger->remove(this);
        _merged = false;
        note_slot();
        new_version();
    }
}

void DrawHelper::detach() {
    set_merged(false);
    _merger = nullptr;
}

void DrawHelper::note_slot() {
    if (_part == 0)
        _owner->_first_part_slot = _merged ? _slot : NO_ENTRY;
}

void DrawHelper::draw(kvl::RenderDevice& device, uint32_t triangles) {
    if (_owner->is_culled())
        return;
    _geometry.primitive_count = triangles;
    _geometry.sort_depth = _owner->depth();
    _geometry.render_template = _owner->refreshed_template();
    if (triangles != 0)
        device.submit_atom(_geometry);
}

// A merged part reaches the device through its atom alone: its own version
// moves only while it is drawn directly, and as it leaves the merger.
void DrawHelper::invalidate() {
    if (_merger && _merged)
        _merger->invalidate(this);
    else
        new_version();
}

void DrawHelper::invalidate_vertices() {
    if (_merger && _merged)
        _merger->invalidate_vertices(this);
    else
        new_version();
}

void DrawHelper::invalidate_color(uint32_t color) {
    if (_merger && _merged)
        _merger->invalidate_color(this, color);
    else
        new_version();
}

void DrawHelper::invalidate_texture_coordinates(const float* corners) {
    if (_merger && _merged)
        _merger->invalidate_texture_coordinates(this, corners);
    else
        new_version();
}

void DrawHelper::new_version() {
    if (threaded_rendering())
        schedule_render_state(0);
    else
        increment_version();
}

} // namespace kvl_gui
