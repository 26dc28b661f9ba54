#pragma once
// What models read of the renderer's current state when they are drawn: the
// camera being rendered, the current render technique and the render-template
// database. The renderer points it at its own state before it draws scenes.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <vector>

namespace kvl {

class Camera;
class RenderTemplate;

// The render-template database as models use it.
class ModelTemplateSource {
public:
    virtual ~ModelTemplateSource() = default;
    // The template of the name, or null.
    virtual RenderTemplate* find(idstring name) = 0;
    // Raised at every rebuild: kept template pointers are then stale.
    virtual uint32_t generation() const = 0;
    // The technique names that templates' entries are indexed by.
    virtual const std::vector<idstring>& technique_names() const = 0;
};

struct ModelRenderContext {
    const Camera* camera = nullptr;
    uint32_t technique = 0;
    ModelTemplateSource* templates = nullptr;
};

// The process's current state (main thread).
ModelRenderContext& model_render_context();

} // namespace kvl
