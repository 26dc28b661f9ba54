#pragma once
// Small script-visible services with one long-lived instance each. Their
// script methods come with the services they front; until then scripts see
// live objects with the standard class keys only.
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/drawing/tri_drawer.h"
#include "korvelx/utility/auto_created_singleton.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {
class Model;
} // namespace kvl

namespace ps3_name_collision {
class Cloth;
}

class RenderInterfaceBase;

// Auto-created: the first user makes them; the application deletes them.
class Draw : public kvl::AutoCreatedSingleton<Draw>, public kvl::ScriptReference<Draw> {
public:
    static constexpr uint32_t TYPE_ID = 0x2D03C2D5;
    static constexpr const char* TYPE_NAME = "Draw";
    Draw() { register_instance(this); }

    // Its triangles: brushes and pens draw into it, the frame ages it and
    // the world's scene render draws it.
    kvl::TriDrawer tri_drawer;

    // The frame's steps: ageing retires the atoms whose persistence ran out
    // (they are reused one ageing later); the running flag, false in paused
    // frames, goes to the drawer and every live atom, which then keep or
    // drop what is drawn into them.
    void age() { tri_drawer.age_atoms(); }
    void set_running(bool running) {
        tri_drawer.set_enabled(running);
        for (kvl::TriDrawerAtom* atom : tri_drawer.active())
            atom->set_accepting(running);
    }

    // "pen" and "brush".
    static void register_script_methods(kvl::script::ClassBinding<Draw>& binding);
};

class DeflectionManager : public kvl::AutoCreatedSingleton<DeflectionManager>,
                          public kvl::ScriptReference<DeflectionManager> {
public:
    static constexpr uint32_t TYPE_ID = 0x2A46F84D;
    static constexpr const char* TYPE_NAME = "DeflectionManager";
    DeflectionManager() { register_instance(this); }

    // "add", "remove", "set_g_distance", "set_max_g" and "set_position":
    // any arguments, nothing done, no result.
    static void register_script_methods(kvl::script::ClassBinding<DeflectionManager>& binding);
};

// The cloths that simulate, in the order they started; box and ray queries
// over them for scripts.
class ClothManagerTovo : public kvl::AutoCreatedSingleton<ClothManagerTovo>,
                         public kvl::ScriptReference<ClothManagerTovo> {
public:
    static constexpr uint32_t TYPE_ID = 0xF8D4734D;
    static constexpr const char* TYPE_NAME = "ClothManagerTovo";
    // Registers "Cloth" too: the manager hands cloths to scripts.
    ClothManagerTovo();

    // "find_cloths" and "raycast".
    static void register_script_methods(kvl::script::ClassBinding<ClothManagerTovo>& binding);

    void add(ps3_name_collision::Cloth* cloth) { _cloths.push_back(cloth); }
    // The first entry of the cloth; nothing when it is not listed.
    void remove(ps3_name_collision::Cloth* cloth);
    const std::vector<ps3_name_collision::Cloth*>& cloths() const { return _cloths; }
    // Pushes a table of the cloths whose world box meets [minimum, maximum]
    // (an empty box when a minimum lies above its maximum).
    void find_cloths(const kvl::Vector3& minimum, const kvl::Vector3& maximum, lua_State* L);
    // Pushes a table of the hits of the cloths whose box meets the ray's.
    void raycast(const kvl::Vector3& from, const kvl::Vector3& to, lua_State* L);

private:
    std::vector<ps3_name_collision::Cloth*> _cloths;
};

// Owned by the application.
class ScriptOpt : public kvl::ScriptReference<ScriptOpt> {
public:
    static constexpr uint32_t TYPE_ID = 0xFB736D20;
    static constexpr const char* TYPE_NAME = "ScriptOpt";
    // "navpoint_vector": a new, empty navpoint vector that the script owns.
    static void register_script_methods(kvl::script::ClassBinding<ScriptOpt>& binding);
};

class SilhouetteTexturizer : public kvl::ScriptReference<SilhouetteTexturizer> {
public:
    static constexpr uint32_t TYPE_ID = 0x66002C5A;
    static constexpr const char* TYPE_NAME = "SilhouetteTexturizer";
    // Null while the engine has no renderer: every bake fails then.
    explicit SilhouetteTexturizer(RenderInterfaceBase* renderer);

    RenderInterfaceBase* renderer() const { return _renderer; }
    // The application hands its renderer over once it is open; the bake
    // runs where that renderer drives its device.
    void set_renderer(RenderInterfaceBase* renderer) { _renderer = renderer; }

    // "texturize".
    static void register_script_methods(kvl::script::ClassBinding<SilhouetteTexturizer>& binding);

    // Renders the detail models once per silhouette triangle, pastes each view
    // into the triangle's place in a width x height texture, grows the covered
    // texels and writes the texture to path as a 32-bit Targa. False (with an
    // ERR line where the failure has one) when no file was written.
    bool bake(const std::string& path, kvl::Model& silhouette, int32_t width, int32_t height, int32_t channel,
              float distance, const std::vector<kvl::Model*>& details, bool normal_map);

private:
    RenderInterfaceBase* _renderer;
};

class MeshDumper : public kvl::ScriptReference<MeshDumper> {
public:
    static constexpr uint32_t TYPE_ID = 0x8FD5760C;
    static constexpr const char* TYPE_NAME = "MeshDumper";

    // "dump_meshes".
    static void register_script_methods(kvl::script::ClassBinding<MeshDumper>& binding);
};

class ScriptUtility : public kvl::ScriptReference<ScriptUtility> {
public:
    static constexpr uint32_t TYPE_ID = 0x70197F45;
    static constexpr const char* TYPE_NAME = "ScriptUtility";

    // "split_string", "pack" and "unpack".
    static void register_script_methods(kvl::script::ClassBinding<ScriptUtility>& binding);
};
