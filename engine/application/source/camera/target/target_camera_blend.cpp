#include "camera/target/target_camera_blend.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/polar.h"
#include "korvelx/utility/xml/xml_node.h"

#include <algorithm>

namespace target_camera {

namespace blend_detail {

constexpr float BLEND_PI = 3.1415927f;
constexpr float BLEND_TWO_PI = 6.2831855f;
// A lerp is a fraction per thirtieth of a second.
constexpr float LERP_FRAMES_PER_SECOND = 30.000029f;

const kvl::idstring& lerp_key() {
    static const kvl::idstring key("lerp");
    return key;
}
const kvl::idstring& max_distance_key() {
    static const kvl::idstring key("max_distance");
    return key;
}

} // namespace blend_detail

kvl::Expression& camera_expressions() {
    static kvl::Expression expressions = [] {
        kvl::Expression made;
        made.add_variable("d", kvl::Vector3());
        return made;
    }();
    return expressions;
}

Blend::Blend() {
    compile(lerp, "1", std::string(), -1);
    compile(max_distance, "10000000", std::string(), -1);
    d_index = camera_expressions().has_variable("d");
}

void Blend::compile(kvl::ExpressionProgram& program, const std::string& text, const std::string& file, int line) {
    program = kvl::ExpressionProgram();
    camera_expressions().compile(text, file, line, program);
}

void Blend::configure(const kvl::XMLNode& node) {
    compile(lerp, node.parameter_or_default(blend_detail::lerp_key(), "1"), node.file(), node.line());
    compile(max_distance, node.parameter_or_default(blend_detail::max_distance_key(), "10000000"), node.file(),
            node.line());
    d_index = camera_expressions().has_variable("d");
}

void Blend::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    if (parameter == blend_detail::lerp_key())
        compile(lerp, kvl::script::StackValue(L, index).to_string(), std::string(), -1);
    else if (parameter == blend_detail::max_distance_key())
        compile(max_distance, kvl::script::StackValue(L, index).to_string(), std::string(), -1);
}

Blend::Limits Blend::evaluate(float d, float dt) const {
    kvl::Expression& expressions = camera_expressions();
    if (d_index >= 0)
        expressions.set_variable(d_index, d);
    Limits limits{expressions.evaluate(lerp), expressions.evaluate(max_distance)};
    if (limits.lerp > 0.0f && limits.lerp < 1.0f)
        limits.lerp = std::clamp(limits.lerp * dt * blend_detail::LERP_FRAMES_PER_SECOND, 0.0f, 1.0f);
    // Negative values are data mistakes, but they are used as given.
    if (limits.lerp < 0.0f)
        kvl::log_wrn << "lerp below zero in camera interpolation" << std::endl;
    if (limits.max_distance < 0.0f)
        kvl::log_wrn << "max_distance below zero in camera interpolation" << std::endl;
    return limits;
}

kvl::Vector3 Blend::limit(const kvl::Vector3& c, const kvl::Vector3& w, const kvl::Vector3& r, float max_distance) {
    if ((r - c).length() > max_distance)
        return c + kvl::normalized_or_zero(w - c) * max_distance;
    return r;
}

kvl::Vector3 Blend::rectangular(const kvl::Vector3& c, const kvl::Vector3& w, float d, float dt) const {
    const Limits limits = evaluate(d, dt);
    return limit(c, w, c + (w - c) * limits.lerp, limits.max_distance);
}

kvl::Vector3 Blend::polar(const kvl::Vector3& c, const kvl::Vector3& w, const kvl::Vector3& centre, float d,
                          float dt) const {
    const Limits limits = evaluate(d, dt);
    kvl::Polar from, to;
    kvl::rect_to_polar(from, c, centre);
    kvl::rect_to_polar(to, w, centre);
    // Whole turns first, so that the azimuth goes the short way round.
    while (from.spin < to.spin - blend_detail::BLEND_PI)
        from.spin += blend_detail::BLEND_TWO_PI;
    while (from.spin > to.spin + blend_detail::BLEND_PI)
        from.spin -= blend_detail::BLEND_TWO_PI;
    const float t = limits.lerp;
    const kvl::Polar blended(from.r + (to.r - from.r) * t, from.pitch + (to.pitch - from.pitch) * t,
                             from.spin + (to.spin - from.spin) * t);
    kvl::Vector3 r;
    kvl::polar_to_rect(r, blended, centre);
    return limit(c, w, r, limits.max_distance);
}

} // namespace target_camera
