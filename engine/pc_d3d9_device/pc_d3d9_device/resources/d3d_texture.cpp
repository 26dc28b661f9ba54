#include "pc_d3d9_device/resources/d3d_texture.h"

#include "korvelx/utility/error.h"

namespace kvl::wd3d {

ReferenceCounted::~ReferenceCounted() noexcept(false) {
    if (_references != 0)
        fail_check_in_destructor(_uncaught_at_construction, "d3dtexture", __LINE__, "_references == 0",
                                 "_reference != 0");
}

} // namespace kvl::wd3d
