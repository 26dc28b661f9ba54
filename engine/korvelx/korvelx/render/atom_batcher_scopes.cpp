// A batch's render scope: one instanced draw of the instances gathered for
// one slot, and the parameter source that draw reads.
#include "korvelx/render/atombatcher.h"

#include "korvelx/geometry/primitive_type.h"
#include "korvelx/render/render_device.h"

namespace kvl::atombatcher {

AtomBatcher::Batch::RenderScope::RenderScope(Batch& batch)
    : _parameters(batch._batcher ? batch._batcher->parameters() : InstanceParameters()), _batch(batch),
      _shader_parameters(*this) {}

void AtomBatcher::Batch::RenderScope::render(RenderDevice& device) {
    if (_atoms.empty())
        return;
    AtomBatcher& batcher = *_batch._batcher;
    _owner = _atoms.front();
    if (_render_atom.geometry.empty()) {
        _render_atom.primitive_kind = TRIANGLE_LIST;
        _render_atom.parameters = &_shader_parameters;
        _render_atom.geometry = {batcher._source_producer, batcher._geometry.get()};
        _render_atom.indices = batcher._source_indices;
        _render_atom.first_index = batcher._first_index;
        _render_atom.first_vertex = batcher._first_vertex;
        _render_atom.instance_key = batcher._name;
    }
    double depth = 0.0;
    for (const RenderAtom* atom : _atoms)
        depth += atom->sort_depth;
    _render_atom.sort_depth = static_cast<float>(depth / static_cast<double>(_atoms.size()));
    _parameters.fill(_owner->parameters ? _owner->parameters->custom_source() : nullptr, _atoms);
    RenderTemplate* rt = batcher._forced_template ? batcher._forced_template : batcher._resolved_template;
    if (!rt)
        fail_instancing_check(__LINE__, "owner->render_template()", "NULL owner render template");
    _render_atom.render_template = rt;
    _instance_count = static_cast<uint32_t>(_atoms.size());
    _render_atom.primitive_count = batcher._indices_per_instance / 3;
    _render_atom.vertex_count = batcher._vertices_per_instance;
    device.submit_indexed_atom(_render_atom);
    _atoms.clear();
}

ShaderParameterSource* AtomBatcher::Batch::RenderScope::ShaderParameters::owner_source() const {
    return _scope._owner ? _scope._owner->parameters : nullptr;
}
RasterizerSP* AtomBatcher::Batch::RenderScope::ShaderParameters::rasterizer_source() {
    ShaderParameterSource* owner = owner_source();
    return owner ? owner->rasterizer_source() : nullptr;
}
LightSP* AtomBatcher::Batch::RenderScope::ShaderParameters::light_source() {
    ShaderParameterSource* owner = owner_source();
    return owner ? owner->light_source() : nullptr;
}
Texture* AtomBatcher::Batch::RenderScope::ShaderParameters::texture(uint32_t channel) {
    ShaderParameterSource* owner = owner_source();
    return owner ? owner->texture(channel) : nullptr;
}
CustomSP* AtomBatcher::Batch::RenderScope::ShaderParameters::custom_source() { return &_scope._parameters; }
InstanceParameters* AtomBatcher::Batch::RenderScope::ShaderParameters::instance_parameters() {
    return &_scope._parameters;
}
uint32_t AtomBatcher::Batch::RenderScope::ShaderParameters::instance_count() { return _scope._instance_count; }
uint32_t AtomBatcher::Batch::RenderScope::ShaderParameters::indices_per_instance() {
    return _scope._batch._batcher ? _scope._batch._batcher->indices_per_instance() : 0;
}
uint32_t AtomBatcher::Batch::RenderScope::ShaderParameters::source_vertex_count() {
    return _scope._batch._batcher ? _scope._batch._batcher->source_vertex_count() : 0;
}

} // namespace kvl::atombatcher
