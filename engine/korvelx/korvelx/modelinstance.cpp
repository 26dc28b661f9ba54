#include "korvelx/modelinstance.h"

#include "korvelx/utility/error.h"

namespace kvl {

void ModelInstance::set_render_template_override(RenderTemplate* rt) {
    KVL_CHECK_MSG(rt, "NULL render template override");
    _template_override = rt;
}

} // namespace kvl
