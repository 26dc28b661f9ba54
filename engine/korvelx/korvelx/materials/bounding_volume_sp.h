#pragma once
// The bounding-volume part of a shader-parameter source: the drawn item's box
// in its own space.
#include "korvelx/utility/maths/oobb.h"

namespace kvl {

class BoundingVolumeSP {
public:
    virtual ~BoundingVolumeSP() = default;
    virtual const OOBB& bounding_box() = 0;
};

} // namespace kvl
