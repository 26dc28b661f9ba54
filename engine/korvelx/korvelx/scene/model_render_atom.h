#pragma once
// RenderAtom: one draw of a renderable object, a value record copied freely:
// a range of one vertex and index source drawn with one template and one
// shader-parameter source.
#include "korvelx/geometry/geometry_data.h"

#include <cstdint>

namespace kvl {

class IndexProducer;

struct RenderAtom : GeometryData {
    IndexProducer* indices = nullptr;
    uint32_t first_index = 0;
    uint32_t vertex_count = 0;
};

} // namespace kvl
