#include "camera/target/tracked_object.h"

#include "world/unit.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/log.h"

namespace target_camera {

bool TrackedObject::has_transform() const {
    if (_value.is_reference())
        return _value.as_reference<kvl::Object3D>() || _value.as_reference<Unit>();
    return _value.is_value(kvl::ScriptVector3::TYPE_ID);
}

const kvl::Matrix4& TrackedObject::transform() {
    if (_value.is_reference()) {
        if (const kvl::Object3D* object = _value.as_reference<kvl::Object3D>()) {
            _cached = object->world_transform();
            return _cached;
        }
        if (const Unit* unit = _value.as_reference<Unit>()) {
            _cached = unit->transform();
            return _cached;
        }
    } else if (_value.is_value(kvl::ScriptVector3::TYPE_ID)) {
        _cached.set_row(3, _value.as_value<kvl::ScriptVector3>());
        return _cached;
    }
    kvl::log_err << "[TargetCamera] Target has no position." << std::endl;
    return _cached;
}

} // namespace target_camera
