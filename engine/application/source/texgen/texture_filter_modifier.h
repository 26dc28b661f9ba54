#pragma once
// The texture filter: a screen-filling square that samples one source four
// times, at the taps of a filter definition, either baked into the four
// coordinate sets or left to the shader ("tap0" to "tap3").
#include "texgen/modifier.h"
#include "texgen/square_geometry.h"

#include "korvelx/materials/custom_shader_parameters.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tg {

class FilterDefinition;

class TextureFilterModifierParameters : public ModifierParameters {
public:
    // False without "src" or "filter".
    bool load_from_xml(const kvl::Node& node) override;
    std::unique_ptr<Modifier> create_modifier(EffectInstanceInterface& instance) override;

    kvl::idstring src;
    kvl::idstring filter;
    bool bake_filter_taps = true;
    bool src_respect_viewport = true;
    bool dst_respect_viewport = true;
};

class TextureFilterModifier : public Modifier {
public:
    class FilterCustomSP : public kvl::StaticCustomSPSet<FilterCustomSP> {
    public:
        explicit FilterCustomSP(TextureFilterModifier& owner) : _owner(&owner) {}
        static std::vector<std::pair<kvl::idstring, uint32_t>> custom_variables();
        const kvl::Vector3* vector3_list(kvl::idstring name, uint32_t& count) override;
        float scalar(kvl::idstring name) override;
        // The resolutions come back in storage every filter shares.
        const kvl::Vector3& vector(kvl::idstring name) override;
        const kvl::Texture* texture(kvl::idstring name) override;

        // Null until a source is known.
        kvl::Texture* source = nullptr;

    private:
        TextureFilterModifier* _owner;
    };

    TextureFilterModifier(TextureFilterModifierParameters& parameters, EffectInstanceInterface& instance);

    kvl::CustomSP* custom_sp() override { return &_filter_parameters; }
    // Picks the setup's source up when none was known at construction.
    void render(EffectInstanceInterface& instance, kvl::RenderDevice& device) override;

    // For users that give each render a new source and destination: a
    // filter without a source of its own reads the given one, and one
    // without a destination of its own places its taps by the given one.
    void follow_setup(kvl::Texture* source, kvl::Texture* destination) {
        if (!_named_source)
            bind_source(source);
        if (!this->destination())
            _geometry.destination = destination;
    }

    const FilterDefinition* filter() const { return _filter; }
    kvl::Texture* source_in_use() const { return _filter_parameters.source; }
    SquareGeometry& geometry() { return _geometry; }

private:
    // Channel 0 with the four coordinate sets.
    void bind_source(kvl::Texture* source);

    FilterCustomSP _filter_parameters;
    const FilterDefinition* _filter = nullptr;
    kvl::Texture* _named_source = nullptr;
    SquareGeometry _geometry;
};

} // namespace tg
