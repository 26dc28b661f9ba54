#pragma once
// What the texture-generator tests share: two fixture modifier kinds ("fill"
// draws the square with its template over its destination, "copy" also
// samples a named source in channel 0, set 0, and refuses an element without
// "src"), a recording device that keeps the targets bound to it, and the
// world a generator is made in (environment, freezer, layer manager).
#include "texgen/effect_instance.h"
#include "texgen/modifier.h"
#include "texgen/square_geometry.h"
#include "texgen/texture_effect_instance_interface.h"
#include "texgen/texture_generator.h"

#include "render/layer_manager.h"

#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"
#include "pc_d3d9_device/device/d3d_depth_buffer_wrapper.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/render_target.h"
#include "korvelx/render/rendering_environment.h"

#include "../../../korvelx/tests/support/recording_render_device.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace texgen_test {

// Every run of a fixture modifier, by label, in order.
inline std::vector<std::string>& modifier_runs() {
    static std::vector<std::string> runs;
    return runs;
}

class FillParameters : public tg::ModifierParameters {
public:
    bool load_from_xml(const kvl::Node& node) override {
        tg::ModifierParameters::load_from_xml(node);
        node.get_parameter(kvl::idstring("label"), label);
        return true;
    }
    std::unique_ptr<tg::Modifier> create_modifier(tg::EffectInstanceInterface& instance) override;

    std::string label;
};

class FillModifier : public tg::Modifier {
public:
    FillModifier(FillParameters& parameters, tg::EffectInstanceInterface& instance)
        : tg::Modifier(parameters, instance), label(parameters.label) {
        geometry.destination = destination();
        geometry.set_material(material());
        if (kvl::CustomSP* shared = instance.interface().setup().shader_parameters)
            geometry.custom_parameters().append(shared);
    }
    void render(tg::EffectInstanceInterface& instance, kvl::RenderDevice& device) override {
        tg::Modifier::render(instance, device);
        modifier_runs().push_back(label);
        refresh_render_template();
        geometry.set_render_template(render_template());
        geometry.render(device);
    }

    std::string label;
    tg::SquareGeometry geometry;
};

class CopyParameters : public FillParameters {
public:
    bool load_from_xml(const kvl::Node& node) override {
        FillParameters::load_from_xml(node);
        return node.get_parameter(kvl::idstring("src"), src);
    }
    std::unique_ptr<tg::Modifier> create_modifier(tg::EffectInstanceInterface& instance) override;

    kvl::idstring src;
};

class CopyModifier : public FillModifier {
public:
    CopyModifier(CopyParameters& parameters, tg::EffectInstanceInterface& instance)
        : FillModifier(parameters, instance) {
        kvl::Texture* source = instance.render_target(parameters.src);
        geometry.set_source(0, 0, source ? source : instance.interface().setup().source);
    }
};

inline std::unique_ptr<tg::Modifier> FillParameters::create_modifier(tg::EffectInstanceInterface& instance) {
    return std::make_unique<FillModifier>(*this, instance);
}

inline std::unique_ptr<tg::Modifier> CopyParameters::create_modifier(tg::EffectInstanceInterface& instance) {
    return std::make_unique<CopyModifier>(*this, instance);
}

inline void register_fixture_kinds(tg::TextureGenerator& generator) {
    generator.register_modifier(kvl::idstring("fill"), +[]() -> std::unique_ptr<tg::ModifierParameters> {
        return std::make_unique<FillParameters>();
    });
    generator.register_modifier(kvl::idstring("copy"), +[]() -> std::unique_ptr<tg::ModifierParameters> {
        return std::make_unique<CopyParameters>();
    });
}

// The recording device with buffers of its own and the targets bound to it.
class TexgenDevice : public kvl_test::RecordingRenderDevice {
public:
    void set_render_target(uint32_t index, kvl::RenderTarget* target) override {
        RecordingRenderDevice::set_render_target(index, target);
        colour_bindings.emplace_back(index, target);
    }
    void set_depth_buffer(kvl::RenderTarget* target) override {
        RecordingRenderDevice::set_depth_buffer(target);
        depth_bindings.push_back(target);
    }
    kvl::BackBufferTexture* back_buffer() override { return &back; }
    kvl::DepthStencilTexture* depth_buffer() override { return &depth; }

    kvl::BackBufferTexture back;
    kvl::DepthStencilTexture depth;
    std::vector<std::pair<uint32_t, kvl::RenderTarget*>> colour_bindings;
    std::vector<kvl::RenderTarget*> depth_bindings;
};

// The parsed text of a definition file.
inline kvl::Node definition(const std::string& text) {
    kvl::Node root;
    kvl::parse_xml_into(root, text);
    return root;
}

// A generator's world: the environment (threaded or not), the freezer that
// goes with it and a layer manager on the recording device.
struct GeneratorWorld {
    explicit GeneratorWorld(bool threaded = false) : environment(threaded), freezer(threaded) {
        modifier_runs().clear();
    }

    kvl::RenderingEnvironment environment;
    kvl::RenderStateFreezer freezer;
    TexgenDevice device;
    LayerManager layers{&device};
};

// A generator with the fixture kinds, loaded from the text.
inline std::unique_ptr<tg::TextureGenerator> loaded_generator(const std::string& text) {
    auto generator = std::make_unique<tg::TextureGenerator>();
    register_fixture_kinds(*generator);
    generator->load(definition(text), kvl::idstring("fixture.xml"));
    return generator;
}

// The labels of the effect's records in order (branches as "branch").
inline std::vector<std::string> record_labels(const std::vector<std::unique_ptr<tg::ModifierParameters>>& records) {
    std::vector<std::string> labels;
    for (const auto& record : records)
        if (auto* fill = dynamic_cast<FillParameters*>(record.get()))
            labels.push_back(fill->label);
        else
            labels.emplace_back("branch");
    return labels;
}

} // namespace texgen_test
