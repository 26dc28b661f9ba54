#include "texgen/model_modifier.h"

#include "texgen/texture_effect_instance_interface.h"

#include "korvelx/materials/material.h"

namespace tg {

std::unique_ptr<Modifier> ModelModifierParameters::create_modifier(EffectInstanceInterface& instance) {
    return std::make_unique<ModelModifier>(*this, instance);
}

ModelModifier::ModelModifier(ModelModifierParameters& parameters, EffectInstanceInterface& instance)
    : Modifier(parameters, instance) {
    if (kvl::CustomSP* shared = instance.interface().setup().shader_parameters)
        _geometry.custom_parameters().append(shared);
    if (material())
        _geometry.custom_parameters().append(material());
    for (const auto& [channel, name] : parameters.sources)
        _geometry.textures[channel] = source_texture(instance, name);
    refresh_render_template();
    _geometry.set_render_template(render_template());
}

std::unique_ptr<TextureEffectInstanceInterface::ModifierScriptInterface> ModelModifier::create_script_interface() {
    return std::make_unique<ModelScriptInterface>(this, &_geometry);
}

void ModelModifier::render(EffectInstanceInterface& instance, kvl::RenderDevice& device) {
    Modifier::render(instance, device);
    refresh_render_template();
    _geometry.set_render_template(render_template());
    _geometry.render(device);
}

} // namespace tg
