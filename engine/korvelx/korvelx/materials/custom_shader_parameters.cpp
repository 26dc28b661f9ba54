#include "korvelx/materials/custom_shader_parameters.h"

#include "korvelx/utility/error.h"

#include <string>

namespace kvl {

namespace {

[[noreturn]] void unserved(const char* kind, idstring name) {
    throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false",
                        std::string("CustomSP does not serve ") + kind + " variable " +
                            (name.is_null() ? "" : name.c_str()));
}

} // namespace

const Vector3* CustomSP::vector3_list(idstring name, uint32_t&) { unserved("vector3 list", name); }
const Matrix4* CustomSP::matrix4_list(idstring name, uint32_t&) { unserved("matrix4 list", name); }
const float* CustomSP::scalar_list(idstring name, uint32_t&) { unserved("scalar list", name); }
float CustomSP::scalar(idstring name) { unserved("scalar", name); }
const Vector3& CustomSP::vector(idstring name) { unserved("vector3", name); }
const Matrix4& CustomSP::matrix(idstring name) { unserved("matrix4", name); }
const Texture* CustomSP::texture(idstring name) { unserved("texture", name); }
uint32_t CustomSP::state(idstring name) { unserved("state", name); }

} // namespace kvl
