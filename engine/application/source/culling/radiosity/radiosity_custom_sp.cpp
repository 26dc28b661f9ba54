#include "culling/radiosity/radiosity_generator.h"

namespace {

const kvl::idstring RADIOSITY_REFLECTANCE("reflectance");
const kvl::idstring RADIOSITY_EMISSION("emission");
const kvl::idstring RADIOSITY_NEAR_PLANE("near_plane");
const kvl::idstring RADIOSITY_FAR_PLANE("far_plane");
const kvl::idstring RADIOSITY_EXCIDENT("excident_texture");
const kvl::idstring RADIOSITY_INCIDENT("incident_texture");
const kvl::idstring RADIOSITY_DEBUG_LIGHTMAP("debug_lightmap_texture");
const kvl::idstring RADIOSITY_CLIP_SCALE("clip_scale");
const kvl::idstring RADIOSITY_CLIP_OFFSET("clip_offset");
const kvl::idstring RADIOSITY_PATCH_NORMAL("patch_normal");

} // namespace

RadiosityGenerator::PatchState& RadiosityGenerator::patch_state() {
    static PatchState state;
    return state;
}

std::vector<std::pair<kvl::idstring, uint32_t>> RadiosityGenerator::StaticModel::RadiosityCustomSP::custom_variables() {
    return {{RADIOSITY_REFLECTANCE, kvl::VARIABLE_SCALAR},     {RADIOSITY_EMISSION, kvl::VARIABLE_SCALAR},
            {RADIOSITY_NEAR_PLANE, kvl::VARIABLE_SCALAR},      {RADIOSITY_FAR_PLANE, kvl::VARIABLE_SCALAR},
            {RADIOSITY_EXCIDENT, kvl::VARIABLE_TEXTURE},       {RADIOSITY_INCIDENT, kvl::VARIABLE_TEXTURE},
            {RADIOSITY_DEBUG_LIGHTMAP, kvl::VARIABLE_TEXTURE}, {RADIOSITY_CLIP_SCALE, kvl::VARIABLE_VECTOR3},
            {RADIOSITY_CLIP_OFFSET, kvl::VARIABLE_VECTOR3},    {RADIOSITY_PATCH_NORMAL, kvl::VARIABLE_VECTOR3}};
}

float RadiosityGenerator::StaticModel::RadiosityCustomSP::scalar(kvl::idstring name) {
    if (name == RADIOSITY_REFLECTANCE)
        return _owner.reflectance;
    if (name == RADIOSITY_EMISSION)
        return _owner.emission;
    if (name == RADIOSITY_NEAR_PLANE)
        return patch_state().near_plane;
    if (name == RADIOSITY_FAR_PLANE)
        return patch_state().far_plane;
    return 0.0f;
}

const kvl::Vector3& RadiosityGenerator::StaticModel::RadiosityCustomSP::vector(kvl::idstring name) {
    static const kvl::Vector3 zero{0.0f, 0.0f, 0.0f};
    if (name == RADIOSITY_CLIP_SCALE)
        return patch_state().clip_scale;
    if (name == RADIOSITY_CLIP_OFFSET)
        return patch_state().clip_offset;
    if (name == RADIOSITY_PATCH_NORMAL)
        return patch_state().patch_normal;
    return zero;
}

const kvl::Texture* RadiosityGenerator::StaticModel::RadiosityCustomSP::texture(kvl::idstring name) {
    if (name == RADIOSITY_EXCIDENT)
        return _owner.excident_texture;
    if (name == RADIOSITY_INCIDENT)
        return _owner.incident_texture;
    if (name == RADIOSITY_DEBUG_LIGHTMAP)
        return _owner.lightmap_texture;
    return nullptr;
}
