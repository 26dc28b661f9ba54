// The modifier kinds every generator registers, in this order. Each kind's
// factory is filled in here as the kind is built; until then its tag is
// known but makes nothing.
#include "texgen/texture_generator.h"

namespace tg {

const std::vector<std::pair<const char*, ModifierFactory>>& built_in_modifier_kinds() {
    static const std::vector<std::pair<const char*, ModifierFactory>> kinds = {
        {"texture_filter", nullptr}, {"combiner", nullptr},      {"model", nullptr},
        {"deferred_shading", nullptr}, {"shadow_mapper", nullptr},
    };
    return kinds;
}

} // namespace tg
