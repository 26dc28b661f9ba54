// The script class "MeshDumper": "dump_meshes"(name, models[, rotation,
// position]) writes name.wrl and name.obj.
#include "mesh_dump.h"

#include "application/application.h"
#include "application/utility_script_classes.h"
#include "context/context.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/error.h"

namespace {
namespace mesh_dumper_stubs {

// Only a context that keeps geometry in memory has the positions to write.
bool keeps_geometry() {
    Application* application = Application::instance();
    return application && application->context()._mode == kvl::idstring("keep_geometry");
}

int dump_meshes(lua_State* L) {
    kvl::script::stub_object<MeshDumper>(L, "dump_meshes");
    if (!keeps_geometry())
        throw kvl::ErrorWithCStack("Unable to dump meshes if mode is not set to \"keep_geometry\" in context");
    const int count = lua_gettop(L) - 1;
    if (count < 2 || count > 4)
        throw kvl::ErrorWithCStack("Insufficient number of arguments to dump_meshes()");
    const std::string name = kvl::script::string_argument(L, 2);
    const kvl::GQuat rotation =
        count >= 3 ? kvl::script::values::value_copy_of<kvl::ScriptGQuat>(L, 4) : kvl::GQuat(0, 0, 0, 1);
    const kvl::Vector3 position =
        count >= 4 ? kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 5) : kvl::Vector3(0, 0, 0);
    const kvl::Matrix4 transform = kvl::Matrix4::from_rotation_position(rotation, position);

    // An entry that is no live model stays in the list as null.
    std::vector<kvl::Model*> models;
    if (lua_istable(L, 3)) {
        const int length = int(lua_objlen(L, 3));
        for (int i = 1; i <= length; ++i) {
            lua_rawgeti(L, 3, i);
            models.push_back(kvl::script::reference_cast<kvl::Model>(L, -1));
            lua_pop(L, 1);
        }
    }
    write_vrml_meshes(models, transform, name + ".wrl");
    write_obj_meshes(models, transform, name + ".obj");
    return 0;
}

} // namespace mesh_dumper_stubs
} // namespace

void MeshDumper::register_script_methods(kvl::script::ClassBinding<MeshDumper>& binding) {
    binding.function("dump_meshes", kvl::lua_guarded<mesh_dumper_stubs::dump_meshes>);
}
