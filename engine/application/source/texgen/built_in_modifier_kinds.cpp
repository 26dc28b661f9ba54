// The modifier kinds every generator registers, in this order.
#include "texgen/combiner_modifier.h"
#include "texgen/deferred_shading_modifier.h"
#include "texgen/model_modifier.h"
#include "texgen/shadow_mapper_parameters.h"
#include "texgen/texture_filter_modifier.h"
#include "texgen/texture_generator.h"

namespace tg {

namespace {

template <class Parameters>
std::unique_ptr<ModifierParameters> make_parameters() {
    return std::make_unique<Parameters>();
}

} // namespace

const std::vector<std::pair<const char*, ModifierFactory>>& built_in_modifier_kinds() {
    static const std::vector<std::pair<const char*, ModifierFactory>> kinds = {
        {"texture_filter", &make_parameters<TextureFilterModifierParameters>},
        {"combiner", &make_parameters<CombinerModifierParameters>},
        {"model", &make_parameters<ModelModifierParameters>},
        {"deferred_shading", &make_parameters<DeferredShadingModifierParameters>},
        {"shadow_mapper", &make_parameters<ShadowMapperParameters>},
    };
    return kinds;
}

} // namespace tg
