#pragma once
// One instance of an effect: its own modifiers, made from the effect's
// records, and its script object. Deleting it deletes the modifiers first,
// then the script object, whose handles then read as dead.
#include "texgen/texture_generator_interface.h"

#include <memory>
#include <vector>

namespace tg {

class EffectDefinition;
class Modifier;

class EffectInstance : public EffectInstanceInterface {
public:
    EffectInstance(EffectDefinition& definition, std::unique_ptr<TextureEffectInstanceInterface> script);
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;
    ~EffectInstance() override;

    TextureEffectInstanceInterface& interface() override { return *_interface; }
    kvl::Texture* render_target(kvl::idstring name) override;
    const FilterDefinition* filter(kvl::idstring name) override;
    kvl::Material* material(kvl::idstring name) override;

    void append_modifier(std::unique_ptr<Modifier> modifier);
    const std::vector<std::unique_ptr<Modifier>>& modifiers() const { return _modifiers; }
    EffectDefinition& definition() const { return *_definition; }

    // Runs the visible modifiers in order; nothing while the script object
    // is hidden.
    void render(kvl::RenderDevice& device);

private:
    std::vector<std::unique_ptr<Modifier>> _modifiers;
    std::unique_ptr<TextureEffectInstanceInterface> _interface;
    EffectDefinition* _definition;
};

} // namespace tg
