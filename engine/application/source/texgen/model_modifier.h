#pragma once
// The model modifier: draws the atoms of the model a script hands to its
// script object, with the sources of its channels and its template.
#include "texgen/combiner_modifier.h"
#include "texgen/model_geometry.h"

namespace tg {

// The combiner's record; only the common fields and the sources take effect.
class ModelModifierParameters : public CombinerModifierParameters {
public:
    std::unique_ptr<Modifier> create_modifier(EffectInstanceInterface& instance) override;
};

class ModelModifier : public Modifier {
public:
    ModelModifier(ModelModifierParameters& parameters, EffectInstanceInterface& instance);

    std::unique_ptr<TextureEffectInstanceInterface::ModifierScriptInterface> create_script_interface() override;
    void render(EffectInstanceInterface& instance, kvl::RenderDevice& device) override;

    ModelGeometry& geometry() { return _geometry; }

private:
    ModelGeometry _geometry;
};

} // namespace tg
