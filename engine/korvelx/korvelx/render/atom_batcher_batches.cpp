// The batcher of one atom range and material: gathering per slot, depth
// order, packing into pooled batches, capacity growth and the template.
#include "korvelx/render/atombatcher.h"

#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/autoptr.h"

#include <algorithm>
#include <functional>

namespace kvl::atombatcher {

Material* batched_atom_material(const RenderAtom& atom) {
    if (!atom.parameters)
        return nullptr;
    if (Material* material = atom.parameters->material())
        return material;
    if (const auto* model = dynamic_cast<const ModelAtomParameters*>(atom.parameters))
        return model->material;
    return nullptr;
}

AtomBatcher::AtomBatcher(AtomBatcherManager* manager, const RenderAtom& atom, const InstanceParameters& parameters,
                         idstring template_name)
    : _manager(manager), _parameters(parameters), _template_name(template_name) {
    if (template_name.is_null() || template_name.empty())
        fail_instancing_check(__LINE__, "_render_template_name.nonempty()", "empty render template name");
    _source_producer = atom.geometry.empty() ? nullptr : atom.geometry.front();
    _source_indices = atom.indices;
    RenderDeviceResourceInterface* resources = RenderDeviceResourceInterface::instance();
    _source_geometry = resources ? resources->geometry_accessor(_source_producer, _source_indices) : nullptr;
    // Kept for the batcher's life, past the frame's release of its first reference.
    if (auto* counted = dynamic_cast<GeometryAccessorImpl*>(_source_geometry))
        AutoPtr::retain(counted);
    auto* stream = new HWGeometry;
    stream->set_batcher(this);
    _geometry.reset(stream);
    _instances_per_batch = parameters.instances_per_batch();
    _indices_per_instance = 3 * atom.primitive_count;
    _vertices_per_instance = atom.vertex_count;
    if (_source_geometry && _source_geometry->has_vertices() && !_source_geometry->vertices().channels().empty())
        _source_vertex_count = _source_geometry->vertices().channels().front().count;
    _first_index = atom.first_index;
    _first_vertex = atom.first_vertex;
    // Through the resource interface, so a threaded renderer gets it as a message.
    if (resources && _source_producer)
        resources->load_geometry(_source_producer);
}

AtomBatcher::~AtomBatcher() {
    if (auto* accessor = dynamic_cast<GeometryAccessorImpl*>(_source_geometry))
        AutoPtr::release(accessor);
    else
        delete _source_geometry;
}

void AtomBatcher::add(const RenderAtom* atom, int32_t slot) {
    if (slot < 0)
        return;
    if (_slots.size() <= static_cast<size_t>(slot))
        _slots.resize(static_cast<size_t>(slot) + 1);
    std::vector<const RenderAtom*>& list = _slots[static_cast<size_t>(slot)];
    if (list.empty() && _manager)
        _manager->active_batchers().push_back(this);
    list.push_back(atom);
}

void AtomBatcher::render(RenderDevice& device, int32_t slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= _slots.size())
        return;
    std::vector<const RenderAtom*>& list = _slots[static_cast<size_t>(slot)];
    std::sort(list.begin(), list.end(), [](const RenderAtom* a, const RenderAtom* b) {
        if (a->sort_depth != b->sort_depth)
            return a->sort_depth < b->sort_depth;
        return std::less<const RenderAtom*>()(a, b);
    });
    for (const RenderAtom* atom : list)
        add_to_batch(atom, slot);
    list.clear();
    if (!_forced_template)
        resolve_template();
    for (Batch* batch : _in_use) {
        if (batch->_render_scopes.size() <= static_cast<size_t>(slot))
            break;
        batch->_render_scopes[static_cast<size_t>(slot)]->render(device);
    }
    _forced_template = nullptr;
    _in_use.clear();
}

void AtomBatcher::resolve_template() {
    ModelTemplateSource* templates = model_render_context().templates;
    const uint32_t generation = templates ? templates->generation() : 0;
    if (generation == _template_generation)
        return;
    if (_template_name.is_null() || _template_name.empty())
        fail_instancing_check(__LINE__, "_render_template_name.nonempty()",
                              "Empty render template name assigned to batch: " + _name.to_string());
    _resolved_template = templates ? templates->find(_template_name) : nullptr;
    if (!_resolved_template)
        fail_instancing_check(__LINE__, "_render_template",
                              "Failed retrieving render template: " + _template_name.to_string() +
                                  " assigned to batch: " + _name.to_string());
    _template_generation = generation;
}

void AtomBatcher::add_to_batch(const RenderAtom* atom, int32_t slot) {
    if (!_in_use.empty() && _in_use.back()->add(atom, slot))
        return;
    for (const std::unique_ptr<Batch>& batch : _batches) {
        const bool held = batch->_render_scopes.size() > static_cast<size_t>(slot) &&
                          !batch->_render_scopes[static_cast<size_t>(slot)]->_atoms.empty();
        if (batch->add(atom, slot)) {
            if (!held)
                _in_use.push_back(batch.get());
            return;
        }
    }
    _batches.push_back(std::make_unique<Batch>(this, _geometry.get(), &_indices));
    _batches.back()->add(atom, slot);
    _in_use.push_back(_batches.back().get());
}

void AtomBatcher::grow_capacity() {
    _geometry->increment_version();
    const uint32_t most = static_cast<uint32_t>(std::max(_instances_per_batch, 0));
    if (_capacity != 0 && _capacity < most / 2)
        _capacity *= 2;
    else
        _capacity += 1;
    _capacity = std::min(_capacity, most);
}

bool AtomBatcher::Batch::add(const RenderAtom* atom, int32_t slot) {
    while (_render_scopes.size() <= static_cast<size_t>(slot))
        _render_scopes.push_back(new RenderScope(*this));
    RenderScope& scope = *_render_scopes[static_cast<size_t>(slot)];
    const size_t most = static_cast<size_t>(std::max(_batcher->_instances_per_batch, 0));
    if (scope._atoms.size() >= most)
        return false;
    if (!scope._atoms.empty()) {
        const RenderAtom& first = *scope._atoms.front();
        if (atom->render_template != first.render_template)
            return false;
        Material* mine = batched_atom_material(first);
        Material* theirs = batched_atom_material(*atom);
        if (mine != theirs && (!mine || !theirs || !mine->same_values(*theirs)))
            return false;
    }
    scope._atoms.push_back(atom);
    if (scope._atoms.size() > _batcher->_capacity)
        _batcher->grow_capacity();
    return true;
}

} // namespace kvl::atombatcher
