#pragma once
// An effect of a definition file: its modifier records in document order and
// the render targets it sees (the generator's, as they were when the effect
// was read, and its own). It makes the instances of the effect.
#include "korvelx/collections/idstring.h"
#include "korvelx/render/render_device.h"

#include <memory>
#include <vector>

namespace kvl {
class Node;
class RenderTarget;
} // namespace kvl

namespace tg {

class EffectInstance;
class ModifierParameters;
class TextureEffectInstanceInterface;
class TextureGenerator;

class EffectDefinition {
public:
    // Copies the generator's render-target map as it is now.
    explicit EffectDefinition(TextureGenerator& generator);
    EffectDefinition(const EffectDefinition&) = delete;
    EffectDefinition& operator=(const EffectDefinition&) = delete;
    ~EffectDefinition();

    // Reads the effect element's render targets and modifiers.
    void load(const kvl::Node& effect);
    // A new instance with one modifier per record, its scriptable modifiers
    // entered in the script object.
    std::unique_ptr<EffectInstance> create_instance(std::unique_ptr<TextureEffectInstanceInterface> script);

    TextureGenerator& generator() const { return *_generator; }
    const std::vector<std::unique_ptr<ModifierParameters>>& modifiers() const { return _modifiers; }
    const kvl::RenderDevice::NamedTextures& render_targets() const { return _render_targets; }

private:
    std::vector<std::unique_ptr<ModifierParameters>> _modifiers;
    TextureGenerator* _generator;
    kvl::RenderDevice::NamedTextures _render_targets;
    std::vector<std::unique_ptr<kvl::RenderTarget>> _owned_render_targets;
};

} // namespace tg
