#include "korvelx/scene/rendered_camera.h"

namespace kvl {

RenderedCamera& rendered_camera() {
    static RenderedCamera camera;
    return camera;
}

} // namespace kvl
