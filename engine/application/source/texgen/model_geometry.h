#pragma once
// ModelGeometry: draws copies of the render atoms of a model handed to it by
// a script, each with the geometry's shader parameters and render template.
// It holds the model weakly: a deleted model empties it at the next render.
#include "texgen/geometry_base.h"

#include "korvelx/scene/model_render_atom.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kvl {
class Model;
}

namespace tg {

class ModelGeometry : public GeometryBase {
public:
    void render(kvl::RenderDevice& device) override;
    void set_render_template(kvl::RenderTemplate* render_template) override;
    // The texture stored for the channel; an absent channel is entered as null.
    kvl::Texture* texture(uint32_t channel) override { return textures[channel]; }

    // Takes copies of the model's atoms; null empties the geometry.
    void set_model(kvl::Model* model);

    const std::vector<kvl::RenderAtom>& draw_records() const { return _draw_records; }
    kvl::RenderTemplate* render_template() const { return _render_template; }

    // Filled by the model modifier.
    std::map<uint32_t, kvl::Texture*> textures;

private:
    std::vector<kvl::RenderAtom> _draw_records;
    kvl::WeakPointer<kvl::Model> _model;
    kvl::RenderTemplate* _render_template = nullptr;
};

} // namespace tg
