// A radiosity record's own parts: the light it gives off, the texel it
// gathers into, and the binding that draws its model for the generator.
#include "culling/radiosity/radiosity_generator.h"

#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cstring>

RadiosityGenerator::StaticModel::~StaticModel() {
    // The textures go before the producers they read.
    excident.set_producer(nullptr);
    incident.set_producer(nullptr);
    lightmap.set_producer(nullptr);
}

RadiosityGenerator::StaticModel::StaticModel(kvl::Model* registered) : model(registered) {
    registered_name = registered && !registered->name().is_null() ? registered->name() : kvl::idstring("");
}

kvl::idstring RadiosityGenerator::StaticModel::name() const {
    const kvl::Model* live = model.get();
    if (!live)
        return registered_name;
    return live->name().is_null() ? kvl::idstring("") : live->name();
}

kvl::Model* RadiosityGenerator::StaticModel::live_model(const char* call) const {
    kvl::Model* live = model.get();
    if (!live)
        kvl::log_wrn << "[RadiosityGenerator::" << call << "] Model: " << registered_name.c_str()
                     << " is gone, skipped." << std::endl;
    return live;
}

float* RadiosityGenerator::StaticModel::gather_texel(uint32_t x, uint32_t y) const {
    if (!gather_image || x >= gather_image->format.width || y >= gather_image->format.height ||
        gather_image->format.pixel_format != kvl::A32B32G32R32F)
        return nullptr;
    return reinterpret_cast<float*>(gather_image->pixels.data()) + (size_t(y) * gather_image->format.width + x) * 4;
}

kvl::ImageFormat RadiosityGenerator::StaticModel::ExcidentProducer::format() {
    return _owner.incident_image ? _owner.incident_image->format : kvl::ImageFormat{};
}

void RadiosityGenerator::StaticModel::ExcidentProducer::produce(void* destination, void*,
                                                                const kvl::ImageFormat& target) {
    const RawImage* image = _owner.incident_image;
    if (!image || target.pixel_format != image->format.pixel_format || target.width != image->format.width ||
        target.height != image->format.height)
        kvl::throw_check_failure("radiosity_generator", __LINE__, "format matches the incident image",
                                 "The excident producer converts nothing.");
    const size_t count = image->pixels.size() / sizeof(float);
    const auto* incident = reinterpret_cast<const float*>(image->pixels.data());
    auto* out = static_cast<float*>(destination);
    for (size_t i = 0; i < count; ++i)
        out[i] = incident[i] * _owner.reflectance;
}

RadiosityGenerator::RenderBinding::RenderBinding(kvl::Model& bound) : model(&bound) {
    saved_visible = bound.visible();
    saved_skip_frustum_test = bound.skip_frustum_test();
    for (const kvl::Material* material : bound.materials())
        saved_template_names.push_back(material ? material->render_template_name() : kvl::idstring());
}

RadiosityGenerator::RenderBinding::~RenderBinding() {
    for (StaticModel::RadiosityCustomSP* source : sources)
        model->remove_atom_layer(source, kvl::idstring());
    std::vector<kvl::Material*>& materials = model->materials();
    for (size_t i = 0; i < materials.size() && i < saved_template_names.size(); ++i)
        if (materials[i])
            materials[i]->set_render_template_name(saved_template_names[i]);
    model->apply_materials();
    model->set_skip_frustum_test(saved_skip_frustum_test);
    model->set_visible(saved_visible);
}

void RadiosityGenerator::RenderBinding::set_template_role(const RadiosityGenerator& generator, kvl::idstring role) {
    const auto found = generator.render_templates().find(role);
    set_template_name(found != generator.render_templates().end() ? found->second : role);
}

void RadiosityGenerator::RenderBinding::set_template_name(kvl::idstring name) {
    kvl::ModelTemplateSource* templates = kvl::model_render_context().templates;
    render_template = templates ? templates->find(name) : nullptr;
    for (kvl::Material* material : model->materials())
        if (material)
            material->set_render_template_name(name);
    // As for any change of its materials: the model's per-technique lists
    // are made again, so that an atom whose own template draws in no
    // technique is drawn with the generator's (threaded, at the freeze
    // before the device work).
    model->apply_materials();
}

void RadiosityGenerator::RenderBinding::attach(StaticModel::RadiosityCustomSP& source) {
    sources.push_back(&source);
    model->add_shader_parameter_source(&source, kvl::idstring());
}

void RadiosityGenerator::RenderBinding::draw(kvl::RenderDevice& device) {
    if (override_materials)
        model->render_with_template(device, render_template);
    else
        model->render(device);
}
