// The script methods of "Model": Object3D's (with the renderable visibility
// rows), then bones, flags, materials and the ambient cube.
#include "korvelx/light.h"
#include "korvelx/light_set.h"
#include "korvelx/material.h"
#include "korvelx/model.h"
#include "korvelx/object3d_script_rows.h"

namespace kvl {

namespace model_script {

int has_bones(lua_State* L, Model& model) { return script::push_bool(L, model.bones() != nullptr); }
int has_opacity(lua_State* L, Model& model) { return script::push_bool(L, (model.flags() & 8) != 0); }
int cast_shadows(lua_State* L, Model& model) { return script::push_bool(L, (model.flags() & 1) != 0); }
int is_instanced(lua_State* L, Model& model) { return script::push_bool(L, model.is_instanced()); }

int materials(lua_State* L, Model& model) {
    const std::vector<Material*>& list = model.materials();
    lua_createtable(L, static_cast<int>(list.size()), 0);
    for (size_t i = 0; i < list.size(); ++i) {
        scene_script::push_node(L, list[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// The six sides of the first ambient-cube light of the model's light set;
// nothing when it has none.
int ambient_cube(lua_State* L, Model& model) {
    if (const LightSet* lights = model.light_set()) {
        for (const Light* light : lights->lights()) {
            if (!light || light->kind() != Light::AMBIENT_CUBE)
                continue;
            lua_createtable(L, 6, 0);
            for (uint32_t side = 0; side < 6; ++side) {
                script::push_vector3(L, light->ambient_cube_side(side));
                lua_rawseti(L, -2, static_cast<int>(side + 1));
            }
            return 1;
        }
    }
    return 0;
}

// The first material of the list with the name is replaced; a dead or
// foreign material argument changes nothing.
int set_material(lua_State* L, Model& model) {
    const idstring name = script::idstring_argument(L, 2);
    Material* material = script::reference_cast<Material>(L, 3);
    if (!material)
        return 0;
    for (Material*& slot : model.materials()) {
        if (slot && slot->name() == name) {
            slot = material;
            model.apply_materials();
            break;
        }
    }
    return 0;
}

} // namespace model_script

void Model::register_script_methods(script::ClassBinding<Model>& binding) {
    script::ClassBinding<Object3D> node(binding.state(), binding.table());
    Object3D::register_script_methods(node);

    namespace rows = model_script;
    using scene_script::add_row;
    add_row<Model, &rows::has_bones>(binding, "has_bones");
    add_row<Model, &rows::has_opacity>(binding, "has_opacity");
    add_row<Model, &rows::cast_shadows>(binding, "cast_shadows");
    add_row<Model, &rows::materials>(binding, "materials");
    add_row<Model, &rows::ambient_cube>(binding, "ambient_cube");
    add_row<Model, &rows::is_instanced>(binding, "is_instanced");
    add_row<Model, &rows::set_material>(binding, "set_material");
}

} // namespace kvl
