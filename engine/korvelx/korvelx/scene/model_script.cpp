// The script methods of "Model": Object3D's (with the renderable visibility
// rows), then bones, flags, materials and the ambient cube.
#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_light_sorter.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/scene/object3d_script_rows.h"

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

// The six faces of the light sorter's blended ambient cube, three values
// each.
int ambient_cube(lua_State* L, Model& model) {
    LightSorter* sorter = model.light_sorter();
    if (!sorter) {
        const idstring name = model.name();
        log_err << "[Model] Failed getting ambient_cube, model: " << (name.is_null() ? "" : name.c_str())
                << " lacks light sorter." << std::endl;
        lua_pushnil(L);
        return 1;
    }
    const AmbientCubeFaces& cube = sorter->ambient_cube(model);
    lua_createtable(L, 6, 0);
    for (size_t face = 0; face < 6; ++face) {
        script::push_vector3(L, Vector3(cube[face][0], cube[face][1], cube[face][2]));
        lua_rawseti(L, -2, static_cast<int>(face + 1));
    }
    return 1;
}

// The first material of the list with the name is replaced; the refresh
// follows whether or not one matched. Every atom needs a material, so a nil
// or dead material is refused with the model left as it was.
int set_material(lua_State* L, Model& model) {
    const idstring name = script::idstring_argument(L, 2);
    Material* material = script::reference_cast<Material>(L, 3);
    if (!material)
        throw LuaRuntimeError("[Lua] Model:set_material needs a live material");
    for (Material*& slot : model.materials()) {
        if (slot && slot->name() == name) {
            slot = material;
            break;
        }
    }
    model.apply_materials();
    return 0;
}

} // namespace model_script

void Model::register_script_methods(script::ClassBinding<Model>& binding) {
    script::ClassBinding<RenderableObject3D> renderable(binding.state(), binding.table());
    RenderableObject3D::register_script_methods(renderable);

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
