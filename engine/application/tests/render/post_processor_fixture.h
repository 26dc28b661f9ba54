#pragma once
// What the post-processor tests share: an "invert" modifier kind that draws
// its template over the target it is given with the instance's source bound
// in channel 0 as it stands at the draw (recording which source and
// destination it saw), a post processor whose generator knows that kind, and
// the definition file the tests load.
#include "../texgen/texgen_fixture.h"

#include "render/application_viewport.h"
#include "render/post_processor.h"

#include "korvelx/render/render_target.h"
#include "korvelx/render/rendering_environment.h"

#include <memory>
#include <string>
#include <vector>

namespace post_processor_test {

struct InvertRun {
    std::string label;
    kvl::Texture* source;
    kvl::Texture* destination;
};

inline std::vector<InvertRun>& invert_runs() {
    static std::vector<InvertRun> runs;
    return runs;
}

class InvertModifier : public texgen_test::FillModifier {
public:
    using FillModifier::FillModifier;
    void render(tg::EffectInstanceInterface& instance, kvl::RenderDevice& device) override {
        tg::Modifier::render(instance, device);
        const tg::EffectInstanceSetup& setup = instance.interface().setup();
        invert_runs().push_back({label, setup.source, setup.destination});
        const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
        kvl::Texture* drawn = destination() ? destination() : setup.destination;
        geometry.destination = drawn ? drawn : (environment ? environment->color_target : nullptr);
        geometry.set_source(0, 0, setup.source);
        refresh_render_template();
        geometry.set_render_template(render_template());
        geometry.render(device);
    }
};

class InvertParameters : public texgen_test::FillParameters {
public:
    std::unique_ptr<tg::Modifier> create_modifier(tg::EffectInstanceInterface& instance) override {
        return std::make_unique<InvertModifier>(*this, instance);
    }
};

// A post processor whose generator also knows the fixture kinds.
class FixturePostProcessor : public PostProcessor {
public:
    using PostProcessor::PostProcessor;

protected:
    std::shared_ptr<tg::TextureGenerator> make_texture_generator() override {
        std::shared_ptr<tg::TextureGenerator> generator = PostProcessor::make_texture_generator();
        texgen_test::register_fixture_kinds(*generator);
        generator->register_modifier(kvl::idstring("invert"), +[]() -> std::unique_ptr<tg::ModifierParameters> {
            return std::make_unique<InvertParameters>();
        });
        return generator;
    }
};

// "invert" draws the frame below inverted over it; "pattern" fills its
// target with the test pattern.
inline const char* const definition_text = R"(<post_effects>
  <effect name="invert"><invert label="invert" render_template="invert"/></effect>
  <effect name="other"><invert label="other" render_template="invert"/></effect>
  <effect name="pattern"><fill label="pattern" render_template="pattern"/></effect>
</post_effects>)";

} // namespace post_processor_test
