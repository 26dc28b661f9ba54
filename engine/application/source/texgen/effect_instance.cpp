#include "texgen/effect_instance.h"

#include "texgen/effect_definition.h"
#include "texgen/modifier.h"
#include "texgen/texture_effect_instance_interface.h"
#include "texgen/texture_generator.h"

#include "korvelx/render/render_target.h"

namespace tg {

EffectInstance::EffectInstance(EffectDefinition& definition, std::unique_ptr<TextureEffectInstanceInterface> script)
    : _interface(std::move(script)), _definition(&definition) {}

EffectInstance::~EffectInstance() {
    // The modifiers go first: their script objects, owned by the instance's
    // object, point at them until it goes.
    _modifiers.clear();
    _interface.reset();
}

void EffectInstance::append_modifier(std::unique_ptr<Modifier> modifier) { _modifiers.push_back(std::move(modifier)); }

kvl::Texture* EffectInstance::render_target(kvl::idstring name) {
    const auto& targets = _definition->render_targets();
    const auto found = targets.find(name);
    return found == targets.end() ? nullptr : found->second;
}

const FilterDefinition* EffectInstance::filter(kvl::idstring name) {
    return _definition->generator().find_filter(name);
}

kvl::Material* EffectInstance::material(kvl::idstring name) {
    return _definition->generator().instance_material(*this, name);
}

void EffectInstance::render(kvl::RenderDevice& device) {
    if (!_interface->visibility())
        return;
    for (const auto& modifier : _modifiers) {
        if (!modifier->visible())
            continue;
        const kvl::idstring must_be_dirty = modifier->parameters().skip_not_dirty;
        // A name the effect has no target for lets the modifier run.
        if (!must_be_dirty.empty())
            if (auto* target = dynamic_cast<kvl::RenderTarget*>(render_target(must_be_dirty)); target && !target->dirty)
                continue;
        modifier->render(*this, device);
    }
}

} // namespace tg
