#pragma once
// What a drawn object hands the render list: its producers, its parameter
// source, its counts and its render template, which is looked up again by
// name whenever the template set changed since the last look-up.
#include "korvelx/collections/idstring.h"
#include "korvelx/materials/render_template.h"

#include <cstdint>
#include <vector>

namespace kvl {

class GeometryProducer;
class IndexProducer;
class ShaderParameterSource;

// The loaded templates and the generation that counts their rebuilds.
struct RenderTemplateSet {
    std::vector<RenderTemplate>* templates = nullptr;
    uint32_t generation = 0;
};

struct RenderSubmission {
    GeometryProducer* geometry = nullptr;
    IndexProducer* indices = nullptr;
    ShaderParameterSource* shader_parameters = nullptr;
    idstring template_name;
    RenderTemplate* render_template = nullptr;
    // The generation of the last look-up; none yet at construction.
    uint32_t template_generation = 0xFFFFFFFFu;
    uint32_t primitive_count = 0;
    uint32_t vertex_count = 0;
    // Draws counted by the render hooks.
    uint32_t draw_count = 0;

    void refresh_template(const RenderTemplateSet& set) {
        if (set.generation == template_generation)
            return;
        render_template = set.templates ? find_render_template(*set.templates, template_name) : nullptr;
        template_generation = set.generation;
    }
};

using RenderList = std::vector<const RenderSubmission*>;

} // namespace kvl
