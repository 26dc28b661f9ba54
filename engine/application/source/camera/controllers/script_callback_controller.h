#pragma once
// The "script" controller: a game script computes the wanted value itself.
// Its function comes at run time through the camera's "set_parameter".
#include "camera/controllers/placement_controllers.h"

#include "korvelx/script/binding/script_ref.h"

namespace target_camera {

class ScriptCallbackController : public ClonedController<ScriptCallbackController> {
public:
    // The running value unless the function gives a Vector3 first.
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;
    kvl::Variant get_parameter(kvl::idstring parameter) const override;

    // Copies hold their own reference to the same function.
    kvl::ScriptRef callback;
};

} // namespace target_camera
