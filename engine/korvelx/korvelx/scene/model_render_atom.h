#pragma once
// RenderAtom: one draw of a renderable object, a value record copied freely:
// a range of one vertex and index source drawn with one template and one
// shader-parameter source.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <vector>

namespace kvl {

class GeometryProducer;
class IndexProducer;
class RenderTemplate;
class ShaderParameterSource;

struct RenderAtom {
    uint32_t atom_word = 0;
    float sort_depth = 0.0f;
    uint32_t texture_key = 0;
    // 0 point list, 1 line list, 2 line strip, 3 triangle list, 4 strip, 5 fan.
    uint32_t primitive_kind = 0;
    RenderTemplate* render_template = nullptr;
    ShaderParameterSource* parameters = nullptr;
    // One producer per vertex stream; the first is the one helpers read.
    std::vector<GeometryProducer*> geometry;
    uint32_t first_vertex = 0;
    uint32_t primitive_count = 0;
    idstring instance_key;
    IndexProducer* indices = nullptr;
    uint32_t first_index = 0;
    uint32_t vertex_count = 0;
};

} // namespace kvl
