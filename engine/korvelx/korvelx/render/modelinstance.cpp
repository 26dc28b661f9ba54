#include "korvelx/render/modelinstance.h"

#include "korvelx/render/atombatcher.h"
#include "korvelx/geometry/bones.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/utility/error.h"

namespace kvl::atombatcher {

void fail_instancing_check(int line, const char* expression, const std::string& message) {
    throw_check_failure("engine/korvelx/korvelx/render/modelinstance.cpp", line, expression, message);
}

ModelInstance::ModelInstance(const Model& model, idstring instance_struct, idstring instance_group)
    : Model(model), _instance_struct(instance_struct), _instance_group(instance_group) {
    attach();
}

ModelInstance::ModelInstance(const ModelInstance& other)
    : Model(other), _batchers(other._batchers), _instance_struct(other._instance_struct),
      _instance_group(other._instance_group) {}

void ModelInstance::attach() {
    Model::build_technique_atoms();
    if (AtomBatcherManager* manager = AtomBatcherManager::instance())
        manager->add_instance(*this, _instance_struct, _instance_group);
}

std::vector<AtomBatcher*>* ModelInstance::current_batchers() {
    AtomBatcherManager* manager = AtomBatcherManager::instance();
    if (!manager || manager->current_slot() == -1)
        return nullptr;
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const int64_t technique =
        environment ? environment->technique_index : static_cast<int64_t>(model_render_context().technique);
    // An unknown technique (-1) draws nothing rather than index the lists.
    if (technique < 0 || static_cast<size_t>(technique) >= _batchers.size())
        return nullptr;
    std::vector<AtomBatcher*>& list = _batchers[static_cast<size_t>(technique)];
    return list.empty() ? nullptr : &list;
}

float ModelInstance::instance_depth() const {
    if (sort_depth_override() != NO_FIXED_DEPTH)
        return sort_depth_override();
    const Camera* camera = model_render_context().camera;
    if (!camera)
        return 0.0f;
    const Vector3 c = render_world_transform().translation();
    const Matrix4& v = camera->render_view();
    return c.x * v.m[0][2] + c.y * v.m[1][2] + c.z * v.m[2][2] + v.m[3][2];
}

std::vector<AtomBatcher*>* ModelInstance::begin_instance_render() {
    std::vector<AtomBatcher*>* list = current_batchers();
    if (list && bones())
        bones()->update();
    return list;
}

void ModelInstance::render(RenderDevice&) {
    std::vector<AtomBatcher*>* list = begin_instance_render();
    if (!list)
        return;
    const int32_t slot = AtomBatcherManager::instance()->current_slot();
    const float depth = instance_depth();
    const size_t technique = static_cast<size_t>(&*list - _batchers.data());
    std::vector<RenderAtom>& atoms = const_cast<std::vector<RenderAtom>&>(technique_atoms()[technique]);
    for (size_t i = 0; i < atoms.size() && i < list->size(); ++i) {
        atoms[i].sort_depth = depth;
        (*list)[i]->add(&atoms[i], slot);
    }
}

void ModelInstance::render_with_template(RenderDevice&, RenderTemplate* rt) {
    if (!rt)
        fail_instancing_check(__LINE__, "rt", "NULL render template override");
    std::vector<AtomBatcher*>* list = begin_instance_render();
    if (!list)
        return;
    const int32_t slot = AtomBatcherManager::instance()->current_slot();
    const float depth = instance_depth();
    // Atoms past the technique's batcher list have no batcher to go to.
    std::vector<RenderAtom>& all = atoms();
    for (size_t i = 0; i < all.size() && i < list->size(); ++i) {
        all[i].sort_depth = depth;
        (*list)[i]->set_render_template(rt);
        (*list)[i]->add(&all[i], slot);
    }
}

} // namespace kvl::atombatcher
