#include "texgen/model_geometry.h"

#include "korvelx/render/render_device.h"
#include "korvelx/scene/model.h"

namespace tg {

void ModelGeometry::set_model(kvl::Model* model) {
    _model.set(model);
    _draw_records.clear();
    if (!model)
        return;
    for (const kvl::RenderAtom& atom : model->atoms()) {
        kvl::RenderAtom& record = _draw_records.emplace_back(atom);
        record.parameters = &shader_parameters();
        record.render_template = _render_template;
    }
}

void ModelGeometry::render(kvl::RenderDevice& device) {
    if (_draw_records.empty())
        return;
    if (!_model.get()) {
        _draw_records.clear();
        return;
    }
    for (const kvl::RenderAtom& record : _draw_records)
        device.submit_indexed_atom(record);
}

void ModelGeometry::set_render_template(kvl::RenderTemplate* render_template) {
    if (render_template == _render_template)
        return;
    _render_template = render_template;
    for (kvl::RenderAtom& record : _draw_records)
        record.render_template = render_template;
}

} // namespace tg
