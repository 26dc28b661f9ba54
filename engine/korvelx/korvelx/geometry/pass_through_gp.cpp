#include "korvelx/geometry/pass_through_gp.h"

namespace kvl {

void PassThroughGP::work(const vertexstream& destination, const vertexstream& source, uint32_t) {
    duplicate_uvs(destination, source);
    copy_channels(destination, source, excluded_keys({}), false);
}

} // namespace kvl
