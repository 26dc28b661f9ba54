#pragma once
// ScriptOOBB: an oriented box held by scripts ("OOBB"). Scripts make one with
// OOBB(centre, x, y, z); engine code pushes copies of its boxes. Either way the
// script handle owns it.
#include "korvelx/script/classes/owned_script_reference.h"
#include "korvelx/utility/maths/oobb.h"

namespace kvl {

class LineSink;

class ScriptOOBB : public OwnedScriptReference<ScriptOOBB> {
public:
    static constexpr uint32_t TYPE_ID = 0x9A116143;
    static constexpr const char* TYPE_NAME = "OOBB";

    explicit ScriptOOBB(const OOBB& box) : _box(box) {}

    OOBB& box() { return _box; }
    const OOBB& box() const { return _box; }

    // Where "debug_draw" sends its lines (the engine's debug line object);
    // without one it draws nothing.
    static void set_debug_lines(LineSink* lines);

    // Scripts own the object.
    void on_script_release() override { delete this; }

    static void register_script_methods(script::ClassBinding<ScriptOOBB>& binding);

private:
    OOBB _box;
};

} // namespace kvl
