#pragma once
// A dynamic branch of an effect: a "defined" or "ndefined" element with
// "render_settings" or "render_caps" criteria. Both parts are kept; at each
// render the criteria are tested against the rendering environment and the
// modifiers of one part run.
#include "texgen/modifier.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/variant.h"

#include <memory>
#include <string>
#include <vector>

namespace kvl {
class VariantMap;
}

namespace tg {

struct BranchCriterion {
    kvl::idstring name;
    // A boolean, a number or a string.
    kvl::Variant expected;
};

// "a=2|b|c=text": terms split at "|", each split at "=" (empty pieces
// dropped); a value starting with a digit is a number ("%f"), "true" and
// "false" booleans, other values strings; a term without exactly a name and
// a value asks for the name to be true.
std::vector<BranchCriterion> parse_branch_criteria(const std::string& text);
// Every criterion's name is in the map with an equal value (same kind, same
// payload); no map fails every criterion.
bool branch_criteria_hold(const std::vector<BranchCriterion>& criteria, const kvl::VariantMap* map);

class ModifierBranchParameters : public ModifierParameters {
public:
    bool load_from_xml(const kvl::Node& node) override;
    std::unique_ptr<Modifier> create_modifier(EffectInstanceInterface& instance) override;

    // Whether the first part is taken with criteria holding (the current
    // rendering environment's maps).
    bool takes_first_part() const;

    bool defined = true;
    std::vector<BranchCriterion> settings_criteria;
    std::vector<BranchCriterion> caps_criteria;
    // Filled by the effect loader: the children before "else", then after it.
    std::vector<std::unique_ptr<ModifierParameters>> first_list;
    std::vector<std::unique_ptr<ModifierParameters>> second_list;
};

class ModifierBranch : public Modifier {
public:
    // Makes the children of both parts, entering their script objects.
    ModifierBranch(ModifierBranchParameters& parameters, EffectInstanceInterface& instance);

    // Runs every modifier of the part the criteria choose; binds nothing itself.
    void render(EffectInstanceInterface& instance, kvl::RenderDevice& device) override;

    const std::vector<std::unique_ptr<Modifier>>& first_modifiers() const { return _first; }
    const std::vector<std::unique_ptr<Modifier>>& second_modifiers() const { return _second; }

private:
    ModifierBranchParameters* _branch;
    std::vector<std::unique_ptr<Modifier>> _first;
    std::vector<std::unique_ptr<Modifier>> _second;
};

} // namespace tg
