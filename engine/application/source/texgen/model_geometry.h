#pragma once
// ModelGeometry: draws copies of the render atoms of a model handed to it by
// a script, each with the geometry's shader parameters and render template.
// It holds the model weakly: a deleted model empties it at the next render.
// Scripts set the model on the main thread while the render thread may be
// drawing: with the threaded renderer the render side draws its own copy of
// the records, refreshed at the freeze.
#include "texgen/geometry_base.h"

#include "korvelx/render/render_state_object.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kvl {
class Model;
}

namespace tg {

class ModelGeometry : public GeometryBase, public kvl::RenderStateObject {
public:
    ModelGeometry();

    // Draws the render side's records; a dead model empties them.
    void render(kvl::RenderDevice& device) override;
    // Called where the generator renders; applies to every record drawn.
    void set_render_template(kvl::RenderTemplate* render_template) override;
    // The texture stored for the channel; an absent channel is entered as null.
    kvl::Texture* texture(uint32_t channel) override { return textures[channel]; }

    // Takes copies of the model's atoms; null empties the geometry.
    void set_model(kvl::Model* model);
    // Bit 0: the render side's records become the main side's, with the template.
    void freeze(uint32_t flags) override;

    // The main side's records.
    const std::vector<kvl::RenderAtom>& draw_records() const { return _draw_records; }
    // What render draws: the render copy when rendering is threaded.
    const std::vector<kvl::RenderAtom>& render_records() const { return *_render_view; }
    kvl::RenderTemplate* render_template() const { return _render_template; }

    // Filled by the model modifier.
    std::map<uint32_t, kvl::Texture*> textures;

private:
    std::vector<kvl::RenderAtom> _draw_records;
    std::vector<kvl::RenderAtom> _render_records;
    std::vector<kvl::RenderAtom>* _render_view;
    kvl::WeakPointer<kvl::Model> _model;
    // The render side's handle, copied at the freeze when rendering is threaded.
    kvl::WeakPointer<kvl::Model> _render_model;
    kvl::RenderTemplate* _render_template = nullptr;
};

} // namespace tg
