#include "scene/models/geometry_hand_off_queue.h"

#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/text_format.h"

#include <algorithm>
#include <cstring>

namespace geometry_hand_off_detail {

// The producers of a model's first atom, when it has one.
bool first_atom_producers(kvl::Model& model, kvl::GeometryProducer*& geometry, kvl::IndexProducer*& indices) {
    if (model.atoms().empty() || model.atoms()[0].geometry.empty())
        return false;
    geometry = model.atoms()[0].geometry[0];
    indices = model.atoms()[0].indices;
    return geometry != nullptr;
}

// Primitives of an index list of the kind.
uint32_t primitive_count_of(uint32_t kind, uint32_t indices) {
    switch (kind) {
    case 1: return indices / 2;
    case 2: return indices > 0 ? indices - 1 : 0;
    case 3: return indices / 3;
    case 4:
    case 5: return indices > 1 ? indices - 2 : 0;
    default: return indices;
    }
}

} // namespace geometry_hand_off_detail

GeometryHandOffQueue& GeometryHandOffQueue::instance() {
    static GeometryHandOffQueue queue;
    return queue;
}

void GeometryHandOffQueue::append_release(kvl::GeometryProducer* geometry, kvl::IndexProducer* indices) {
    _entries.push_back({RELEASE, geometry, indices});
}

void GeometryHandOffQueue::offer_upload(kvl::Model& model) {
    if (name_prefix_group(model.name().c_str()) != 1 || model.atoms().empty())
        return;
    const kvl::RenderAtom& atom = model.atoms()[0];
    if (atom.geometry.size() != 1 || !atom.geometry[0] || !atom.indices)
        return;
    kvl::ChannelList channels;
    uint32_t vertices = 0;
    atom.geometry[0]->describe(channels, vertices);
    if (channels.empty() || vertices == 0)
        return;
    uint32_t kind = 0, index_count = 0;
    atom.indices->describe(kind, index_count);
    if (index_count == 0)
        return;
    const Entry entry{UPLOAD, atom.geometry[0], atom.indices};
    if (std::find(_entries.begin(), _entries.end(), entry) != _entries.end()) {
        kvl::log_inf << model.name().c_str() << " already queued for throwing away..." << std::endl;
        return;
    }
    _entries.push_back(entry);
}

void GeometryHandOffQueue::process() {
    kvl::RenderDeviceResourceInterface* device = kvl::RenderDeviceResourceInterface::instance();
    const bool has_device = device && device->_device;
    int64_t saved = 0;
    for (const Entry& entry : _entries) {
        if (entry.kind == RELEASE) {
            if (has_device) {
                device->release_geometry_producer(entry.geometry);
                if (entry.indices)
                    device->release_index_producer(entry.indices);
            }
            kvl::ChannelList channels;
            uint32_t vertices = 0;
            entry.geometry->describe(channels, vertices);
            saved += int64_t(vertices) * kvl::vertex_size(channels);
            if (entry.indices) {
                uint32_t kind = 0, index_count = 0;
                entry.indices->describe(kind, index_count);
                saved += int64_t(index_count) * 2;
            }
            entry.geometry->release_upload_hold();
            if (entry.indices)
                entry.indices->release_upload_hold();
        } else if (has_device) {
            device->load_geometry(entry.geometry);
            if (entry.indices)
                device->_device->load_indices(entry.indices);
        }
    }
    _entries.clear();
    if (saved > 0)
        kvl::log_inf << "[SceneModelLoader] By throwing out bad LOD-steps we saved: "
                     << kvl::format_byte_size(saved, 1, 1000000000) << std::endl;
}

int32_t name_prefix_group(const char* name) {
    static const char* const rows[][3] = {{"c_"},  {"g_", "gfx_", "s_"}, {"dm_"}, {"em_"}, {"cs_"},
                                          {"cm_"}, {"oc_"},              {"ps_"}, {"sm_"}, {"n_"}};
    for (int32_t row = 0; row < 10; ++row)
        for (const char* prefix : rows[row])
            if (prefix && std::strncmp(name, prefix, std::strlen(prefix)) == 0)
                return row;
    return 10;
}

uint32_t korvel_channel_element_size(uint32_t format) {
    static const uint32_t sizes[] = {0, 4, 8, 12, 16, 4, 4, 8, 12};
    return format < std::size(sizes) ? sizes[format] : 0;
}

uint32_t korvel_index_estimate(uint32_t primitive_kind, uint32_t index_count) {
    const uint32_t count = geometry_hand_off_detail::primitive_count_of(primitive_kind, index_count);
    return primitive_kind == 3 ? 6 * count : 2 * count + 4;
}

bool lod_step_is_badly_optimised(const std::unordered_map<kvl::idstring, kvl::PersistentObject*>& objects,
                                 kvl::idstring step, kvl::idstring author_tag, int32_t& previous_bytes,
                                 int32_t& previous_atoms) {
    const auto found = objects.find(step);
    if (found == objects.end() || !found->second->is_a(kvl::Model::TYPE_ID))
        return false;
    auto& model = static_cast<kvl::Model&>(*found->second);
    kvl::GeometryProducer* geometry = nullptr;
    kvl::IndexProducer* indices = nullptr;
    if (!geometry_hand_off_detail::first_atom_producers(model, geometry, indices))
        return false;
    kvl::ChannelList channels;
    uint32_t vertices = 0;
    geometry->describe(channels, vertices);
    if (channels.empty())
        return false;
    const int64_t bytes = int64_t(vertices) * kvl::vertex_size(channels);
    if (bytes == 0)
        return true;
    const auto atoms = static_cast<int32_t>(model.atoms().size());
    if (previous_bytes != -1 && previous_atoms != -1 && atoms >= previous_atoms) {
        const double ratio = double(bytes) / double(previous_bytes);
        if (ratio > 0.65) {
            const auto percent = static_cast<int32_t>(ratio * 100.0 + 0.5);
            kvl::log_wrn << "[SceneModelLoader] Throwing out badly optimized LOD step: " << step.c_str()
                         << " larger than " << 65 << "% (" << percent << "%) of previous LOD. Author tag: "
                         << author_tag.c_str() << std::endl;
            GeometryHandOffQueue::instance().append_release(geometry, indices);
            return true;
        }
    }
    previous_bytes = static_cast<int32_t>(bytes);
    previous_atoms = atoms;
    return false;
}
