#include "korvelx/controllers/euler_rotation_controller.h"

#include "korvelx/controllers/three_float_controllers.h"

#include <cmath>

namespace kvl {

float EulerRotationController::start_time() const { return earliest_start({first, second, third}); }

float EulerRotationController::end_time() const { return latest_end({first, second, third}); }

void EulerRotationController::evaluate_matrix(const float& time, Matrix4& matrix) {
    if (!first || !second || !third)
        return;
    float a = 0.0f, b = 0.0f, c = 0.0f;
    first->evaluate(time, a);
    second->evaluate(time, b);
    third->evaluate(time, c);
    const float ca = std::cos(a), sa = std::sin(a);
    const float cb = std::cos(b), sb = std::sin(b);
    const float cc = std::cos(c), sc = std::sin(c);
    matrix = Matrix4::identity();
    auto& m = matrix.m;
    m[0][0] = cb * cc;
    m[0][1] = cb * sc;
    m[0][2] = -sb;
    m[1][0] = sa * sb * cc - ca * sc;
    m[1][1] = sa * sb * sc + ca * cc;
    m[1][2] = sa * cb;
    m[2][0] = ca * sb * cc + sa * sc;
    m[2][1] = ca * sb * sc - sa * cc;
    m[2][2] = ca * cb;
}

void EulerRotationController::evaluate(const float& time, GQuat& value) {
    if (!first || !second || !third)
        return;
    Matrix4 matrix;
    evaluate_matrix(time, matrix);
    value.set_from_matrix(matrix);
}

void EulerRotationController::load(Archive& archive, ReferenceMap& references) {
    RotationController::load(archive, references);
    FloatController** slots[3] = {&first, &second, &third};
    load_three_controllers(archive, references, slots);
}

void EulerRotationController::save(Archive& archive, CloneMapping& references) {
    RotationController::save(archive, references);
    save_three_controllers(archive, references, {first, second, third});
}

} // namespace kvl
