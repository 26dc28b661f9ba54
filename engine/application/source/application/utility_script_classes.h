#pragma once
// Small script-visible services with one long-lived instance each. Their
// script methods come with the services they front; until then scripts see
// live objects with the standard class keys only.
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/drawing/tri_drawer.h"
#include "korvelx/utility/auto_created_singleton.h"

#include <cstdint>
#include <string>
#include <vector>

class RenderDevice;

// Auto-created: the first user makes them; the application deletes them.
class Draw : public kvl::AutoCreatedSingleton<Draw>, public kvl::ScriptReference<Draw> {
public:
    static constexpr uint32_t TYPE_ID = 0x2D03C2D5;
    static constexpr const char* TYPE_NAME = "Draw";
    Draw() { register_instance(this); }

    // Its triangles: brushes and pens draw into it, the frame ages it.
    kvl::TriDrawer tri_drawer;

    // "pen" and "brush".
    static void register_script_methods(kvl::script::ClassBinding<Draw>& binding);
};

class DeflectionManager : public kvl::AutoCreatedSingleton<DeflectionManager>,
                          public kvl::ScriptReference<DeflectionManager> {
public:
    static constexpr uint32_t TYPE_ID = 0x2A46F84D;
    static constexpr const char* TYPE_NAME = "DeflectionManager";
    DeflectionManager() { register_instance(this); }
};

class ClothManagerTovo : public kvl::AutoCreatedSingleton<ClothManagerTovo>,
                         public kvl::ScriptReference<ClothManagerTovo> {
public:
    static constexpr uint32_t TYPE_ID = 0xF8D4734D;
    static constexpr const char* TYPE_NAME = "ClothManagerTovo";
    ClothManagerTovo() { register_instance(this); }

private:
    std::vector<void*> _found;
};

// Owned by the application.
class ScriptOpt : public kvl::ScriptReference<ScriptOpt> {
public:
    static constexpr uint32_t TYPE_ID = 0xFB736D20;
    static constexpr const char* TYPE_NAME = "ScriptOpt";
};

class SilhouetteTexturizer : public kvl::ScriptReference<SilhouetteTexturizer> {
public:
    static constexpr uint32_t TYPE_ID = 0x66002C5A;
    static constexpr const char* TYPE_NAME = "SilhouetteTexturizer";
    // Null while the engine has no render device.
    explicit SilhouetteTexturizer(RenderDevice* device) : _device(device) {}

    RenderDevice* device() const { return _device; }

private:
    RenderDevice* _device;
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
