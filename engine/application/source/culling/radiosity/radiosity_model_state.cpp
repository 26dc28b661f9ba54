#include "culling/radiosity/radiosity_model_state.h"

#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"

void RadiosityGenerator::ModelState::capture() {
    visible = model->visible();
    skips_draw_check = model->skip_frustum_test();
    atoms.resize(model->atoms().size());
    const std::vector<kvl::Material*>& materials = model->materials();
    for (size_t i = 0; i < atoms.size(); ++i) {
        AtomEntry& entry = atoms[i];
        const kvl::Material* material = materials.at(i);
        if (!material)
            continue;
        // The atom's own template name, even when it is empty.
        entry.render_template = model->template_name_of_material(material->name(), true);
        for (uint32_t channel = 0; channel < kvl::TEXTURE_CHANNEL_COUNT; ++channel)
            entry.textures[channel] = material->texture_in(channel);
    }
}
