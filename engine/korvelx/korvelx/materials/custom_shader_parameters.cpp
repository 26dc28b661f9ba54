#include "korvelx/materials/custom_shader_parameters.h"

#include "korvelx/utility/error.h"

#include <algorithm>
#include <string>

namespace kvl {

namespace {

const char* text_of(idstring name) { return name.is_null() ? "" : name.c_str(); }

[[noreturn]] void unserved(const char* kind, idstring name) {
    throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false",
                        std::string("[CustomSP] Failed finding ") + kind + " variable: " + text_of(name));
}

} // namespace

const Vector3* CustomSP::vector3_list(idstring name, uint32_t&) { unserved("vector3_list", name); }
const Matrix4* CustomSP::matrix4_list(idstring name, uint32_t&) { unserved("matrix4_list", name); }
const float* CustomSP::scalar_list(idstring name, uint32_t&) { unserved("scalar_list", name); }
float CustomSP::scalar(idstring name) { unserved("scalar", name); }
const Vector3& CustomSP::vector(idstring name) { unserved("vector", name); }
const Matrix4& CustomSP::matrix(idstring name) { unserved("matrix", name); }
const Texture* CustomSP::texture(idstring name) { unserved("texture", name); }
uint32_t CustomSP::state(idstring name) { unserved("state", name); }

CustomSP* CustomSPCombiner::resolve(idstring name) {
    if (const auto cached = _cache.find(name); cached != _cache.end())
        return _sources[cached->second];
    for (uint32_t i = 0; i < _sources.size(); ++i) {
        if (_sources[i]->variable_type(name) == VARIABLE_NONE)
            continue;
        _cache.emplace(name, i);
        return _sources[i];
    }
    throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false",
                        std::string("Failed to find variable: ") + text_of(name) + " in CustomSPCombiner\n");
}

void CustomSPCombiner::remove(CustomSP* source) {
    const auto found = std::find(_sources.begin(), _sources.end(), source);
    if (found == _sources.end())
        return;
    *found = _sources.back();
    _sources.pop_back();
    _cache.clear();
}

void CustomSPCombiner::replace_first(CustomSP* source) {
    if (_sources.empty())
        _sources.push_back(source);
    else
        _sources.front() = source;
    _cache.clear();
}

} // namespace kvl
