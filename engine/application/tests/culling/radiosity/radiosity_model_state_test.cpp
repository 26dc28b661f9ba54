// The radiosity generator's record of a model: its flags and, per atom, the
// material's four textures in channel order and the template name of the
// first atom carrying that material, empty or not.
#include "culling/radiosity/radiosity_model_state.h"

#include "korvelx/materials/material.h"
#include "korvelx/materials/texture.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_atom.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace radiosity_model_state_test {

using kvl::idstring;

class StateTestTexture : public kvl::Texture {
public:
    uint32_t type_id() const override { return 0x72616469; }
};

TEST(RadiosityModelState, ThreeAtomsGiveThreeEntriesOfFourTexturesInChannelOrder) {
    std::array<StateTestTexture, 8> textures;
    kvl::Material first, second;
    first.set_name(idstring("first"));
    second.set_name(idstring("second"));
    second.set_render_template_name(idstring("SecondsOwn"));
    for (uint32_t channel = 0; channel < kvl::TEXTURE_CHANNEL_COUNT; ++channel) {
        first.set_texture_in(channel, &textures[channel]);
        second.set_texture_in(channel, &textures[4 + channel]);
    }
    second.set_texture_in(2, nullptr);
    kvl::Model model;
    // Atoms 0 and 2 carry the first material, atom 1 the second.
    model.set_atoms(std::vector<kvl::RenderAtom>(3), {&first, &second, &first});
    model.atom_parameters(0).template_name = idstring("Lit");
    model.atom_parameters(2).template_name = idstring("Other");
    model.set_visible(false);
    model.set_skip_frustum_test(true);

    const RadiosityGenerator::ModelState state(&model);
    EXPECT_EQ(state.model, &model);
    EXPECT_FALSE(state.visible);
    EXPECT_TRUE(state.skips_draw_check);
    EXPECT_EQ(state.word, 0u);
    EXPECT_TRUE(state.attached_sources.empty());
    ASSERT_EQ(state.atoms.size(), 3u);
    const std::array<kvl::Texture*, 4> of_first{&textures[0], &textures[1], &textures[2], &textures[3]};
    const std::array<kvl::Texture*, 4> of_second{&textures[4], &textures[5], nullptr, &textures[7]};
    EXPECT_EQ(state.atoms[0].textures, of_first);
    EXPECT_EQ(state.atoms[1].textures, of_second);
    EXPECT_EQ(state.atoms[2].textures, of_first);
    EXPECT_EQ(state.atoms[0].render_template, idstring("Lit"));
    // The atom's own empty name, not the material's template.
    EXPECT_EQ(state.atoms[1].render_template, idstring());
    // The first atom with the material answers for every atom with it.
    EXPECT_EQ(state.atoms[2].render_template, idstring("Lit"));
}

TEST(RadiosityModelState, ACaptureAgainFollowsTheModel) {
    kvl::Material material;
    material.set_name(idstring("m"));
    kvl::Model model;
    model.set_atoms(std::vector<kvl::RenderAtom>(1), {&material});
    RadiosityGenerator::ModelState state(&model);
    EXPECT_TRUE(state.visible);
    EXPECT_FALSE(state.skips_draw_check);
    ASSERT_EQ(state.atoms.size(), 1u);
    model.set_atoms({}, {});
    model.set_visible(false);
    state.capture();
    EXPECT_FALSE(state.visible);
    EXPECT_TRUE(state.atoms.empty());
}

} // namespace radiosity_model_state_test
