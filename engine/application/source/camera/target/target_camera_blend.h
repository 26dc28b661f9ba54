#pragma once
// How far a controller's running value moves towards its wanted value in
// one update: a lerp fraction per thirtieth of a second and a largest step,
// both expressions that may read "d", the distance the followed reference
// moved since the previous update.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/expressions/expression.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <cstdint>
#include <string>

namespace kvl {
class XMLNode;
}

namespace target_camera {

// The expression environment that every camera's blends share, with its one
// variable "d". Evaluation is not reentrant: main thread only.
kvl::Expression& camera_expressions();

struct Blend {
    // Compiles the defaults "1" and "10000000".
    Blend();

    // "lerp" and "max_distance" of a controller element, with the defaults
    // where they are absent.
    void configure(const kvl::XMLNode& node);
    // "lerp" and "max_distance" recompile from the value at index as text;
    // other names leave the blend as it is.
    void set_parameter(kvl::idstring parameter, lua_State* L, int index);

    // The step from c towards w, straight.
    kvl::Vector3 rectangular(const kvl::Vector3& c, const kvl::Vector3& w, float d, float dt) const;
    // The step from c towards w in polar coordinates about centre: radius and
    // elevation straight, the azimuth the short way round.
    kvl::Vector3 polar(const kvl::Vector3& c, const kvl::Vector3& w, const kvl::Vector3& centre, float d,
                       float dt) const;

    kvl::ExpressionProgram lerp;
    kvl::ExpressionProgram max_distance;
    int32_t d_index = -1;

private:
    struct Limits {
        float lerp;
        float max_distance;
    };
    // Both expressions with "d" set, the lerp scaled by the frame's step.
    Limits evaluate(float d, float dt) const;
    // r limited to max_distance from c, along c towards w.
    static kvl::Vector3 limit(const kvl::Vector3& c, const kvl::Vector3& w, const kvl::Vector3& r, float max_distance);
    static void compile(kvl::ExpressionProgram& program, const std::string& text, const std::string& file, int line);
};

} // namespace target_camera
