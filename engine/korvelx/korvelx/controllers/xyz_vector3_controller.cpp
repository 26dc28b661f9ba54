#include "korvelx/controllers/xyz_vector3_controller.h"

#include "korvelx/controllers/three_float_controllers.h"
#include "korvelx/utility/error.h"

#include <cmath>

namespace kvl {

namespace {

// The checks keep the lines and texts that logs and tests know them by.
void check_component(float value, int line, const char* expression) {
    if (!std::isfinite(value))
        throw_check_failure("blobs/../Controller", line, expression, std::string());
}

} // namespace

float XYZVector3Controller::start_time() const { return earliest_start({x, y, z}); }

float XYZVector3Controller::end_time() const { return latest_end({x, y, z}); }

void XYZVector3Controller::evaluate(const float& time, Vector3& value) {
    if (x)
        x->evaluate(time, value.x);
    if (y)
        y->evaluate(time, value.y);
    if (z)
        z->evaluate(time, value.z);
    check_component(value.x, 532, "_finite(val->x) && !_isnan(val->x)");
    check_component(value.y, 533, "_finite(val->y) && !_isnan(val->y)");
    check_component(value.z, 534, "_finite(val->z) && !_isnan(val->z)");
}

void XYZVector3Controller::load(Archive& archive, ReferenceMap& references) {
    Vector3Controller::load(archive, references);
    FloatController** slots[3] = {&x, &y, &z};
    load_three_controllers(archive, references, slots);
}

void XYZVector3Controller::save(Archive& archive, CloneMapping& references) {
    Vector3Controller::save(archive, references);
    save_three_controllers(archive, references, {x, y, z});
}

} // namespace kvl
