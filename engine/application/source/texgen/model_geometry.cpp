#include "texgen/model_geometry.h"

#include "korvelx/render/render_device.h"
#include "korvelx/scene/model.h"

namespace tg {

ModelGeometry::ModelGeometry() : _render_view(threaded_rendering() ? &_render_records : &_draw_records) {}

void ModelGeometry::set_model(kvl::Model* model) {
    _model.set(model);
    _draw_records.clear();
    const bool shared = _render_view == &_draw_records;
    if (model)
        for (const kvl::RenderAtom& atom : model->atoms()) {
            kvl::RenderAtom& record = _draw_records.emplace_back(atom);
            record.parameters = &shader_parameters();
            // The render side's template is the render side's to read: the
            // freeze gives it to the copies.
            record.render_template = shared ? _render_template : nullptr;
        }
    schedule_render_state(1);
}

void ModelGeometry::freeze(uint32_t flags) {
    if (!(flags & 1) || _render_view == &_draw_records)
        return;
    _render_records = _draw_records;
    _render_model = _model;
    for (kvl::RenderAtom& record : _render_records)
        record.render_template = _render_template;
}

void ModelGeometry::render(kvl::RenderDevice& device) {
    std::vector<kvl::RenderAtom>& records = *_render_view;
    if (records.empty())
        return;
    const kvl::WeakPointer<kvl::Model>& model = _render_view == &_draw_records ? _model : _render_model;
    if (!model.get()) {
        records.clear();
        return;
    }
    for (const kvl::RenderAtom& record : records)
        device.submit_indexed_atom(record);
}

void ModelGeometry::set_render_template(kvl::RenderTemplate* render_template) {
    if (render_template == _render_template)
        return;
    _render_template = render_template;
    for (kvl::RenderAtom& record : *_render_view)
        record.render_template = render_template;
}

} // namespace tg
