#pragma once
// ModelInstance: a model placed with an instance struct. Instead of handing
// its atoms to the render device one by one it gives each atom of the
// current technique to its batcher, which draws all instances of the same
// range and material together. Its batcher lists are rebuilt whenever the
// model rebuilds its technique atoms.
#include "korvelx/scene/model.h"

#include <vector>

namespace kvl::atombatcher {

class AtomBatcher;

class ModelInstance : public Model {
public:
    // A copy of the model, attached to the batchers of its struct and group.
    ModelInstance(const Model& model, idstring instance_struct, idstring instance_group);
    ModelInstance(const ModelInstance& other);
    ModelInstance& operator=(const ModelInstance&) = delete;

    PersistentObject* clone() override { return new ModelInstance(*this); }
    bool is_instanced() const override { return true; }

    // The model's technique lists, then the batcher lists.
    void build_technique_atoms() override { attach(); }
    void attach();
    // Hands the current technique's atoms to their batchers for the current
    // slot (no visibility or frustum test).
    void render(RenderDevice& device) override;
    // As render over every atom, forcing the template on the batchers.
    void render_with_template(RenderDevice& device, RenderTemplate* rt) override;

    idstring instance_struct() const { return _instance_struct; }
    idstring instance_group() const { return _instance_group; }
    std::vector<std::vector<AtomBatcher*>>& batchers() { return _batchers; }

private:
    // The technique's batcher list, or null when there is none to draw with.
    std::vector<AtomBatcher*>* current_batchers();
    // The technique's batchers (null: nothing to draw), with the bones brought up to date.
    std::vector<AtomBatcher*>* begin_instance_render();
    float instance_depth() const;

    std::vector<std::vector<AtomBatcher*>> _batchers;
    idstring _instance_struct;
    idstring _instance_group;
};

} // namespace kvl::atombatcher
