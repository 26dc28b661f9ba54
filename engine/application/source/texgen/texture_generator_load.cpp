// Reading a definition file: filters, the material configuration, render
// targets and effects, with the static and dynamic conditional elements.
#include "texgen/texture_generator.h"

#include "texgen/definition_conditions.h"
#include "texgen/effect_definition.h"
#include "texgen/modifier.h"
#include "texgen/modifier_branch.h"

#include "render/layer_manager.h"
#include "scene/materials/material_configuration_cache.h"

#include "korvelx/config/node.h"
#include "korvelx/render/render_target.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cmath>

namespace tg {

namespace {

constexpr const char* texture_generator_source = "texture_generator";
// Where the generator reports a conditional element that mixes static and
// dynamic criteria.
constexpr int mixed_branching_line = 1131;

} // namespace

void TextureGenerator::load(const kvl::Node& root, kvl::idstring name) {
    static const kvl::idstring filters_tag("filters"), filter_tag("filter"), materials_tag("materials"),
        targets_tag("render_targets"), effect_tag("effect"), name_key("name"), config_key("config_name");
    _loading_name = name;
    for (int i = 0; i < root.num_children(); ++i) {
        const kvl::Node& child = root.child(i);
        const kvl::idstring tag = child.name();
        if (tag == filters_tag) {
            for (int f = 0; f < child.num_children(); ++f)
                if (child.child(f).name() == filter_tag)
                    load_filter(child.child(f));
        } else if (tag == materials_tag) {
            kvl::idstring config_name = name;
            child.get_parameter(config_key, config_name);
            MaterialConfigurationCache* cache = MaterialConfigurationCache::instance();
            if (!cache)
                continue;
            MaterialManager* previous = _material_configuration;
            _material_configuration = cache->retrieve_from_node(config_name.to_string(), child);
            // The pointer is replaced; the use it held goes with it.
            if (previous)
                cache->unretrieve(previous);
        } else if (tag == targets_tag) {
            for (int t = 0; t < child.num_children(); ++t)
                load_render_target_node(child.child(t), _render_targets, _owned_render_targets);
        } else if (tag == effect_tag && child.has_parameter(name_key)) {
            const kvl::idstring effect_name = child.parameter_id(name_key);
            auto definition = std::make_unique<EffectDefinition>(*this);
            definition->load(child);
            _effects.emplace(effect_name, std::move(definition));
        }
    }
}

void TextureGenerator::load_filter(const kvl::Node& filter) {
    static const kvl::idstring name_key("name"), template_tag("render_template"), sample_tag("sample"),
        x_key("x_offset"), y_key("y_offset"), weight_key("weight");
    if (!filter.has_parameter(name_key))
        return;
    FilterDefinition& definition = _filters[filter.parameter(name_key)];
    for (int i = 0; i < filter.num_children(); ++i) {
        const kvl::Node& child = filter.child(i);
        if (child.name() == template_tag && child.has_parameter(name_key)) {
            definition.render_template = child.parameter_id(name_key);
        } else if (child.name() == sample_tag && child.has_parameter(x_key) && child.has_parameter(y_key) &&
                   child.has_parameter(weight_key)) {
            kvl::Vector3 sample{0.0f, 0.0f, 0.0f};
            child.get_parameter(x_key, sample.x);
            child.get_parameter(y_key, sample.y);
            child.get_parameter(weight_key, sample.z);
            if (std::isfinite(sample.x) && std::isfinite(sample.y) && std::isfinite(sample.z))
                definition.samples.push_back(sample);
            else
                kvl::log_err << "[TextureGenerator] Dropped a sample of filter " << filter.parameter(name_key)
                             << " that is not a finite number in " << _loading_name.c_str() << std::endl;
        }
    }
}

void TextureGenerator::load_render_target_node(const kvl::Node& node, kvl::RenderDevice::NamedTextures& targets,
                                               std::vector<std::unique_ptr<kvl::RenderTarget>>& owned) {
    if (is_conditional_element(node)) {
        for (const kvl::Node* child : kept_children(node))
            load_render_target_node(*child, targets, owned);
        return;
    }
    if (LayerManager* layers = LayerManager::instance())
        layers->load_render_targets(node, targets, owned);
}

void TextureGenerator::parse_modifier_node(const kvl::Node& node, ModifierList& list) {
    static const kvl::idstring platform_key("platform"), renderer_key("renderer");
    if (is_conditional_element(node)) {
        if (!has_dynamic_criteria(node)) {
            for (const kvl::Node* child : kept_children(node))
                parse_modifier_node(*child, list);
            return;
        }
        if (node.has_parameter(platform_key) || node.has_parameter(renderer_key))
            kvl::throw_check_failure(texture_generator_source, mixed_branching_line,
                                     "(!node.has_parameter(ID(platform))) && (!node.has_parameter(ID(renderer)))",
                                     "static & dynamic branching not allowed within the same define/ndefine node");
        auto branch = std::make_unique<ModifierBranchParameters>();
        branch->load_from_xml(node);
        for (const kvl::Node* child : part_children(node, true))
            parse_modifier_node(*child, branch->first_list);
        for (const kvl::Node* child : part_children(node, false))
            parse_modifier_node(*child, branch->second_list);
        list.push_back(std::move(branch));
        return;
    }
    const auto factory = _modifier_factories.find(node.name());
    if (factory == _modifier_factories.end() || !factory->second)
        return;
    std::unique_ptr<ModifierParameters> parameters = factory->second();
    if (parameters && parameters->load_from_xml(node))
        list.push_back(std::move(parameters));
}

} // namespace tg
