#include "texgen/effect_definition.h"

#include "texgen/effect_instance.h"
#include "texgen/modifier.h"
#include "texgen/texture_effect_instance_interface.h"
#include "texgen/texture_generator.h"

#include "korvelx/config/node.h"
#include "korvelx/render/render_target.h"

namespace tg {

EffectDefinition::EffectDefinition(TextureGenerator& generator)
    : _generator(&generator), _render_targets(generator.render_targets()) {}

EffectDefinition::~EffectDefinition() = default;

void EffectDefinition::load(const kvl::Node& effect) {
    static const kvl::idstring render_target("render_target");
    for (int i = 0; i < effect.num_children(); ++i) {
        const kvl::Node& child = effect.child(i);
        if (child.name() == render_target)
            _generator->load_render_target_node(child, _render_targets, _owned_render_targets);
        else
            _generator->parse_modifier_node(child, _modifiers);
    }
}

std::unique_ptr<EffectInstance> EffectDefinition::create_instance(
    std::unique_ptr<TextureEffectInstanceInterface> script) {
    auto instance = std::make_unique<EffectInstance>(*this, std::move(script));
    for (const auto& parameters : _modifiers)
        if (auto modifier = make_modifier(*parameters, *instance))
            instance->append_modifier(std::move(modifier));
    return instance;
}

} // namespace tg
