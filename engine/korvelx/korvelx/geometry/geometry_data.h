#pragma once
// GeometryData: what a drawable producer fills and the render device draws
// from: how to draw (primitive type, template, shader parameters), the vertex
// streams and the range of primitives. A render atom is this block with the
// index source and its range after it.
#include "korvelx/collections/idstring.h"
#include "korvelx/geometry/primitive_type.h"

#include <cstdint>
#include <vector>

namespace kvl {

class GeometryProducer;
class RenderTemplate;
class ShaderParameterSource;

struct GeometryData {
    // Settings: the batching word, a flag, a word the owner sets, the depth
    // a layer's distance sorts compare and the diffuse texture its texture
    // sorts compare by identity.
    uint32_t atom_word = 0;
    bool settings_flag = false;
    uint32_t owner_word = 0;
    float sort_depth = 0.0f;
    uint32_t texture_key = 0;
    // A PrimitiveType, set by the owner before the first draw; the indices
    // read follow from it (`indices_for_primitives`).
    uint32_t primitive_kind = POINT_LIST;
    RenderTemplate* render_template = nullptr;
    ShaderParameterSource* parameters = nullptr;
    // One producer per vertex stream; the first is the one helpers read.
    std::vector<GeometryProducer*> geometry;
    uint32_t first_vertex = 0;
    // Nothing is drawn while it is 0.
    uint32_t primitive_count = 0;
    // The block's label; a model's atoms carry their instancing key here.
    idstring instance_key;
    uint32_t last_word = 0;
};

} // namespace kvl
