// An instance group made from a model: the model's first atom, its vertices
// and indices as the render device gives them.
#include "korvelx/render/modelinstance_group.h"

#include "korvelx/render/atombatcher.h"
#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/memory/autoptr.h"

#include <cfloat>
#include <memory>

namespace kvl {

namespace detail {

// Named, not anonymous: the group's source-mesh record holds it.
struct GroupSourceRelease {
    void operator()(GeometryAccessor* accessor) const {
        if (auto* counted = dynamic_cast<GeometryAccessorImpl*>(accessor))
            AutoPtr::release(counted);
        else
            delete accessor;
    }
};

} // namespace detail

struct ModelInstanceGroup::SourceMesh {
    std::unique_ptr<GeometryAccessor, detail::GroupSourceRelease> accessor;
    std::vector<uint16_t> indices;
};

ModelInstanceGroup::SourceMesh ModelInstanceGroup::source_mesh(Model& source) {
    source.unlink();
    source.set_world_transform(Matrix4::identity());
    source.apply_controllers();
    source.update_world_transform();
    if (source.atoms().empty() || source.atoms().front().geometry.empty() || !source.atoms().front().geometry[0])
        atombatcher::fail_instancing_check(__LINE__, "_source_atom.geometry.size() > 0",
                                           "source atom without a vertex stream");
    const RenderAtom& atom = source.atoms().front();
    RenderDeviceResourceInterface* resources = RenderDeviceResourceInterface::instance();
    ModelInstanceGroup::SourceMesh mesh;
    mesh.accessor.reset(resources ? resources->geometry_accessor(atom.geometry[0], atom.indices) : nullptr);
    // The record's release is its own reference's; the device's first one waits for the frame's end.
    if (auto* counted = dynamic_cast<GeometryAccessorImpl*>(mesh.accessor.get()))
        AutoPtr::retain(counted);
    if (!mesh.accessor || !mesh.accessor->has_vertices())
        atombatcher::fail_instancing_check(__LINE__, "accessor", "no geometry accessor for the source atom");
    if (mesh.accessor->has_indices()) {
        const GeometryAccessor::IndexView& view = mesh.accessor->indices();
        mesh.indices.assign(view.indices, view.indices + view.count);
    }
    return mesh;
}

ModelInstanceGroup::ModelInstanceGroup(Model& source, bool freeze_request)
    : ModelInstanceGroup(source_mesh(source), source, freeze_request) {}

ModelInstanceGroup::ModelInstanceGroup(SourceMesh mesh, Model& source, bool freeze_request)
    : ModelInstanceGroup(mesh.accessor->vertices(), std::move(mesh.indices)) {
    _freeze_request = freeze_request;
    _source = &source;
    _render_atom = source.atoms().front();
    _render_atom.sort_depth = FLT_MAX;
    _render_atom.primitive_count = 0;
    _render_atom.first_index = 0;
    _render_atom.first_vertex = 0;
    _render_atom.instance_key = idstring("ModelInstanceGroup");
    _render_atom.geometry = {&_geometry};
    _render_atom.indices = &_gindices;
    const ModelTemplateSource* templates = model_render_context().templates;
    _template_generation = templates ? templates->generation() : 0;
}

void ModelInstanceGroup::render(RenderDevice& device) {
    const uint32_t count = size();
    if (count == 0)
        return;
    const ModelTemplateSource* templates = model_render_context().templates;
    const uint32_t generation = templates ? templates->generation() : 0;
    if (_source && generation != _template_generation) {
        _source->resolve_render_templates();
        if (!_source->atoms().empty())
            _render_atom.render_template = _source->atoms().front().render_template;
        _template_generation = generation;
    }
    _render_atom.primitive_count = static_cast<uint32_t>(_indices.size()) * count / 3;
    _render_atom.vertex_count = _vertex_count * count;
    _geometry.increment_version();
    device.submit_indexed_atom(_render_atom);
}

} // namespace kvl
