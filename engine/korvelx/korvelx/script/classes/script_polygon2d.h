#pragma once
// ScriptPolygon2D: a closed polygon in the x-y plane that scripts make with
// ScriptPolygon2D(...) and own. Points cross the boundary as Vector3 values:
// out as (x, y, 0), in as their x and y.
#include "korvelx/script/classes/owned_script_reference.h"
#include "korvelx/utility/maths/geometrymath2d.h"

namespace kvl {

class ScriptPolygon2D : public OwnedScriptReference<ScriptPolygon2D> {
public:
    static constexpr uint32_t TYPE_ID = 0x274B9294;
    static constexpr const char* TYPE_NAME = "ScriptPolygon2D";
    // How far past its end an assignment may grow a polygon.
    static constexpr int32_t MAX_GROWTH = 65536;

    Polygon2D& polygon() { return _polygon; }

    // Scripts own the object.
    void on_script_release() override { delete this; }

    static void register_script_methods(script::ClassBinding<ScriptPolygon2D>& binding);

private:
    Polygon2D _polygon;
};

} // namespace kvl
