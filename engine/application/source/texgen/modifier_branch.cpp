#include "texgen/modifier_branch.h"

#include "korvelx/config/node.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace tg {

namespace {

// The pieces between separators, empty ones dropped.
std::vector<std::string> non_empty_pieces(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::stringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, separator))
        if (!piece.empty())
            pieces.push_back(piece);
    return pieces;
}

kvl::Variant expected_value(const std::string& value) {
    if (std::isdigit(static_cast<unsigned char>(value[0]))) {
        float number = 0.0f;
        std::sscanf(value.c_str(), "%f", &number);
        return kvl::Variant(number);
    }
    if (value == "true" || value == "false")
        return kvl::Variant(value == "true");
    return kvl::Variant(value);
}

} // namespace

std::vector<BranchCriterion> parse_branch_criteria(const std::string& text) {
    std::vector<BranchCriterion> criteria;
    for (const std::string& term : non_empty_pieces(text, '|')) {
        const std::vector<std::string> parts = non_empty_pieces(term, '=');
        // A term of "=" signs alone names nothing to test.
        if (parts.empty())
            continue;
        BranchCriterion criterion;
        criterion.name = kvl::idstring::from_string(parts[0]);
        criterion.expected = parts.size() == 2 ? expected_value(parts[1]) : kvl::Variant(true);
        criteria.push_back(std::move(criterion));
    }
    return criteria;
}

bool branch_criteria_hold(const std::vector<BranchCriterion>& criteria, const kvl::VariantMap* map) {
    for (const BranchCriterion& criterion : criteria) {
        if (!map || !map->has(criterion.name))
            return false;
        if (!(map->at(criterion.name) == criterion.expected))
            return false;
    }
    return true;
}

bool ModifierBranchParameters::load_from_xml(const kvl::Node& node) {
    static const kvl::idstring defined_tag("defined"), settings_key("render_settings"), caps_key("render_caps");
    ModifierParameters::load_from_xml(node);
    defined = node.name() == defined_tag;
    if (node.has_parameter(settings_key))
        settings_criteria = parse_branch_criteria(node.parameter(settings_key));
    if (node.has_parameter(caps_key))
        caps_criteria = parse_branch_criteria(node.parameter(caps_key));
    return true;
}

std::unique_ptr<Modifier> ModifierBranchParameters::create_modifier(EffectInstanceInterface& instance) {
    return std::make_unique<ModifierBranch>(*this, instance);
}

bool ModifierBranchParameters::takes_first_part() const {
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    bool result = true;
    if (!settings_criteria.empty() &&
        !branch_criteria_hold(settings_criteria, environment ? environment->render_settings : nullptr))
        result = false;
    if (!caps_criteria.empty() &&
        !branch_criteria_hold(caps_criteria, environment ? environment->capabilities : nullptr))
        result = false;
    return defined == result;
}

ModifierBranch::ModifierBranch(ModifierBranchParameters& parameters, EffectInstanceInterface& instance)
    : Modifier(parameters, instance), _branch(&parameters) {
    for (const auto& child : parameters.first_list)
        if (auto made = make_modifier(*child, instance))
            _first.push_back(std::move(made));
    for (const auto& child : parameters.second_list)
        if (auto made = make_modifier(*child, instance))
            _second.push_back(std::move(made));
}

void ModifierBranch::render(EffectInstanceInterface& instance, kvl::RenderDevice& device) {
    for (const auto& modifier : _branch->takes_first_part() ? _first : _second)
        modifier->render(instance, device);
}

} // namespace tg
