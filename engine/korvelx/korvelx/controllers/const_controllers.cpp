#include "korvelx/controllers/const_controllers.h"

#include "korvelx/objects/record_fields.h"

namespace kvl {

void ConstFloatController::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    value = read_f32(archive);
}

void ConstFloatController::save(Archive& archive, CloneMapping& references) {
    PersistentObject::save(archive, references);
    write_f32(archive, value);
}

void ConstVector3Controller::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    value = read_vector3(archive);
}

void ConstVector3Controller::save(Archive& archive, CloneMapping& references) {
    PersistentObject::save(archive, references);
    write_vector3(archive, value);
}

void ConstRotationController::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    float q[4];
    read_f32s(archive, q, 4);
    value = {q[0], q[1], q[2], q[3]};
}

void ConstRotationController::save(Archive& archive, CloneMapping& references) {
    PersistentObject::save(archive, references);
    const float q[4] = {value.x, value.y, value.z, value.w};
    write_f32s(archive, q, 4);
}

} // namespace kvl
