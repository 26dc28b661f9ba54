#include "texgen/modifier.h"

#include "texgen/texture_effect_instance_interface.h"
#include "texgen/texture_generator_interface.h"

#include "korvelx/config/node.h"
#include "korvelx/korvel.h"
#include "korvelx/materials/render_template_database.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/render_target.h"
#include "korvelx/render/rendering_environment.h"

namespace tg {

namespace {

kvl::RenderTemplateDatabase* template_database() {
    kvl::Korvel* engine = kvl::Korvel::instance();
    return engine ? &engine->render_templates : nullptr;
}

kvl::RenderTarget* as_render_target(kvl::Texture* texture) { return dynamic_cast<kvl::RenderTarget*>(texture); }

} // namespace

bool ModifierParameters::load_from_xml(const kvl::Node& node) {
    node.get_parameter(kvl::idstring("render_template"), render_template);
    node.get_parameter(kvl::idstring("scriptable"), scriptable);
    node.get_parameter(kvl::idstring("dst"), dst);
    node.get_parameter(kvl::idstring("depth_stencil_target"), depth_stencil_target);
    node.get_parameter(kvl::idstring("material"), material);
    visible = true;
    node.get_parameter(kvl::idstring("visible"), visible);
    node.get_parameter(kvl::idstring("skip_not_dirty"), skip_not_dirty);
    return true;
}

Modifier::Modifier(ModifierParameters& parameters, EffectInstanceInterface& instance) : _parameters(&parameters) {
    set_visible(parameters.visible);
    look_up_render_template(parameters.render_template);
    if (!parameters.dst.empty())
        _destination = instance.render_target(parameters.dst);
    if (!parameters.depth_stencil_target.empty())
        _depth_stencil_target = instance.render_target(parameters.depth_stencil_target);
    if (!parameters.material.empty())
        _material = instance.material(parameters.material);
}

void Modifier::look_up_render_template(kvl::idstring name) {
    _render_template_name = name;
    kvl::RenderTemplateDatabase* database = template_database();
    _render_template = database && !name.empty() ? database->find(name) : nullptr;
    _template_generation = database ? database->generation() : 0;
}

void Modifier::refresh_render_template() {
    kvl::RenderTemplateDatabase* database = template_database();
    if (database && database->generation() != _template_generation)
        look_up_render_template(_render_template_name);
}

std::unique_ptr<TextureEffectInstanceInterface::ModifierScriptInterface> Modifier::create_script_interface() {
    return std::make_unique<TextureEffectInstanceInterface::ModifierScriptInterface>(this);
}

void Modifier::render(EffectInstanceInterface& instance, kvl::RenderDevice& device) {
    kvl::RenderTarget* target = as_render_target(_destination);
    if (!target) {
        kvl::Texture* fallback = instance.interface().setup().destination;
        if (fallback && fallback->is_a(kvl::SimpleRenderTarget::TYPE_ID)) {
            target = as_render_target(fallback);
        } else if (kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance()) {
            target = environment->color_target;
        }
    }
    device.set_render_target(0, target);
    device.set_depth_buffer(as_render_target(_depth_stencil_target));
}

std::unique_ptr<Modifier> make_modifier(ModifierParameters& parameters, EffectInstanceInterface& instance) {
    std::unique_ptr<Modifier> modifier = parameters.create_modifier(instance);
    if (modifier && !parameters.scriptable.empty())
        if (auto script = modifier->create_script_interface())
            instance.interface().register_modifier_script(parameters.scriptable, std::move(script));
    return modifier;
}

} // namespace tg
