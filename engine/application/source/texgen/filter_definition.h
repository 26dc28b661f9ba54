#pragma once
// A filter of a definition file: the render template a texture filter draws
// with and its taps, each an x offset, a y offset and a weight.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/vector3.h"

#include <vector>

namespace tg {

class FilterDefinition {
public:
    // Empty when the filter names none.
    kvl::idstring render_template;
    // In document order.
    std::vector<kvl::Vector3> samples;
};

} // namespace tg
