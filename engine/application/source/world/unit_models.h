#pragma once
// The models a unit draws: every renderable object its scene model lists,
// so that a model hung under a bone draws too; its root object alone, when
// renderable, if the list holds none.
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/scene/renderable_object3d.h"

template <typename Visit>
void visit_unit_models(const Unit& unit, Visit visit) {
    bool any = false;
    if (const SceneModel* model = unit.scene_model())
        for (kvl::Object3D* each : model->objects())
            if (each && each->is_a(kvl::RenderableObject3D::TYPE_ID)) {
                any = true;
                visit(*static_cast<kvl::RenderableObject3D*>(each));
            }
    kvl::Object3D* root = unit.root_object();
    if (!any && root && root->is_a(kvl::RenderableObject3D::TYPE_ID))
        visit(*static_cast<kvl::RenderableObject3D*>(root));
}
