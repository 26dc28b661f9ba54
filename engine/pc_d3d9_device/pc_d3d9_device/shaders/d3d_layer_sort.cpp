#include "pc_d3d9_device/shaders/d3d_layer_sort.h"

#include "korvelx/scene/model_render_atom.h"
#include "korvelx/materials/render_template.h"

#include <algorithm>
#include <cstring>

namespace kvl::wd3d {

namespace {

// -1, 0 or 1 by the templates' names; a missing template comes first.
int layer_sort_template_order(const RenderTemplate* a, const RenderTemplate* b) {
    if (a == b)
        return 0;
    if (!a || !b)
        return a ? 1 : -1;
    const int order = std::strcmp(a->name().c_str(), b->name().c_str());
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

template <class T> int layer_sort_compare(T a, T b) { return a < b ? -1 : b < a ? 1 : 0; }

// Negative, zero or positive as a sorts before, with or after b under the mode.
int layer_sort_order(const RenderAtom& a, const RenderAtom& b, uint32_t mode) {
    switch (mode) {
    case RenderLayer::SORT_FRONT_BACK: return layer_sort_compare(a.sort_depth, b.sort_depth);
    case RenderLayer::SORT_BACK_FRONT: return layer_sort_compare(b.sort_depth, a.sort_depth);
    case RenderLayer::SORT_SHADER_FRONT_BACK:
        if (int order = layer_sort_template_order(a.render_template, b.render_template))
            return order;
        return layer_sort_compare(a.sort_depth, b.sort_depth);
    case RenderLayer::SORT_SHADER: {
        const int32_t va = a.render_template ? a.render_template->sort_value() : 0;
        const int32_t vb = b.render_template ? b.render_template->sort_value() : 0;
        if (int order = layer_sort_compare(va, vb))
            return order;
        return layer_sort_template_order(a.render_template, b.render_template);
    }
    case RenderLayer::SORT_SHADER_DIFFUSE_TEXTURE:
        if (int order = layer_sort_template_order(a.render_template, b.render_template))
            return order;
        return layer_sort_compare(a.texture_key, b.texture_key);
    case RenderLayer::SORT_DIFFUSE_TEXTURE_SHADER:
        if (int order = layer_sort_compare(a.texture_key, b.texture_key))
            return order;
        return layer_sort_template_order(a.render_template, b.render_template);
    case RenderLayer::SORT_SHADER_DIFFUSE_TEXTURE_FRONT_BACK:
        if (int order = layer_sort_template_order(a.render_template, b.render_template))
            return order;
        if (int order = layer_sort_compare(a.texture_key, b.texture_key))
            return order;
        return layer_sort_compare(a.sort_depth, b.sort_depth);
    default: return 0;
    }
}

} // namespace

void sort_layer_queue(std::vector<RenderLayer::QueuedAtom>& queue, uint32_t sort_mode) {
    if (sort_mode == RenderLayer::SORT_INDEPENDENT || sort_mode > RenderLayer::SORT_SHADER_DIFFUSE_TEXTURE_FRONT_BACK)
        return;
    std::stable_sort(queue.begin(), queue.end(),
                     [sort_mode](const RenderLayer::QueuedAtom& a, const RenderLayer::QueuedAtom& b) {
                         return layer_sort_order(*a.atom, *b.atom, sort_mode) < 0;
                     });
}

} // namespace kvl::wd3d
