#pragma once
// What the radiosity generator changes on a static model while it renders
// the model's patches, captured first so that it can be put back: the
// visibility flags and, per render atom, the material's textures and the
// atom's render template name.
#include "culling/radiosity/radiosity_generator.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/materials/texture_channels.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kvl {
class CustomSP;
} // namespace kvl

class RadiosityGenerator::ModelState {
public:
    struct AtomEntry {
        // One per channel of kvl::texture_channels(), in that order.
        std::array<kvl::Texture*, kvl::TEXTURE_CHANNEL_COUNT> textures{};
        kvl::idstring render_template;
    };

    explicit ModelState(kvl::Model* model) : model(model) { capture(); }
    ModelState(const ModelState&) = delete;
    ModelState& operator=(const ModelState&) = delete;

    void capture();

    kvl::Model* model = nullptr;
    bool visible = false;
    bool skips_draw_check = false;
    // The generator's own word.
    uint32_t word = 0;
    std::vector<AtomEntry> atoms;
    std::vector<kvl::CustomSP*> attached_sources;
};
