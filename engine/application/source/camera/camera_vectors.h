#pragma once
// The three vectors that describe a view: where the eye stands, a point it
// looks at (only the direction and distance matter) and which way is up.
#include "korvelx/utility/maths/vector3.h"

struct CameraVectors {
    kvl::Vector3 camera{0.0f, 0.0f, 0.0f};
    kvl::Vector3 target{1.0f, 0.0f, 0.0f};
    kvl::Vector3 up{0.0f, 0.0f, 1.0f};
};
