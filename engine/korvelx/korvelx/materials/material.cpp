#include "korvelx/materials/material.h"

#include "korvelx/objects/object_file_error.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/geometry/uv_duplication_base.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_collector.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/script/binding/reference_class.h"
#include "korvelx/script/binding/script_value.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_wrapper.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

namespace kvl {

namespace {

constexpr uint32_t RESERVED_BYTES = 48;

} // namespace

Material::Material() : _textures(TEXTURE_CHANNEL_COUNT, nullptr) {}

Material::Material(const Material& other) : ScriptReference<Material, CustomShaderParameterSource>(other) {
    set_diffuse(0.0f, 0.0f, 0.0f, 1.0f);
    copy_from(other, true);
}

Material::Shader::Shader(Material* material) : _material(material) {
    _cull_mode = 1;
    _fill_mode = 2;
    _depth_mode = 2;
    _source_blend = 1;
    _destination_blend = 0;
    _texture_wrap = 0;
    _blend_operation = 0;
    _flag_a = 0;
    _flag_b = 0;
    _level = 1.0f;
}

Texture* Material::Shader::texture(uint32_t channel) {
    return _material && channel < TEXTURE_CHANNEL_COUNT ? _material->texture_in(channel) : nullptr;
}

CustomSP* Material::Shader::custom_source() {
    if (!_material)
        return nullptr;
    return _material->custom_override() ? _material->custom_override() : _material;
}

bool Material::equivalent(Material& other, const RenderTemplateLookup& templates) {
    if (_unique || other._unique)
        return false;
    return render_template(templates) == other.render_template(templates) && same_values(other);
}

RenderTemplate* Material::render_template(const RenderTemplateLookup& templates) const {
    static const idstring textured("VertexColorTextured"), plain("VertexColor");
    if (!_render_template.is_null() && !_render_template.empty())
        if (RenderTemplate* named = templates(_render_template))
            return named;
    return templates(_textures[0] ? textured : plain);
}

void Material::copy_from(const Material& other, bool copy) {
    copy_variables(other, copy);
    _render_template = other._render_template;
    _unique = other._unique;
    _custom_override = other._custom_override;
    _textures = other._textures;
    for (int i = 0; i < 4; ++i)
        _diffuse[i] = other._diffuse[i];
    _glossiness = other._glossiness;
}

bool Material::same_values(Material& other) {
    for (uint32_t i = 0; i < TEXTURE_CHANNEL_COUNT; ++i)
        if (_textures[i] && other._textures[i] && _textures[i] != other._textures[i])
            return false;
    return same_variables(other);
}

idstring Material::texture_type(idstring channel) const {
    static const idstring normal("normal"), cubemap("cubemap"), volumemap("volumemap"), unknown("unknown");
    const auto index = texture_channel_index(channel);
    if (!index || !_textures[*index])
        return unknown;
    const Texture* texture = _textures[*index];
    if (texture->is_a(SimpleTexture::TYPE_ID))
        return normal;
    if (texture->is_a(CubicTexture::TYPE_ID))
        return cubemap;
    if (texture->is_a(VolumetricTexture::TYPE_ID))
        return volumemap;
    return unknown;
}

void Material::collect_references(ReferenceCollector& collector) {
    if (!_unique)
        return;
    CustomShaderParameterSource::collect_references(collector);
    for (Texture* texture : _textures)
        if (texture)
            collector.collect(texture);
}

PersistentObject* Material::clone() {
    // Clones of a model share a material that is not unique.
    if (!_unique)
        return nullptr;
    auto* copy = new Material();
    copy->set_name(_name);
    copy->copy_from(*this, false);
    return copy;
}

void Material::patch_references(CloneMapping& mapping) {
    if (!_unique)
        return;
    CustomShaderParameterSource::patch_references(mapping);
    for (Texture*& texture : _textures)
        if (texture)
            texture = mapping.lookup(texture);
}

void Material::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    skip_bytes(archive, RESERVED_BYTES);
    const uint32_t count = read_u32(archive);
    // Object files are outside input: a count that the record cannot hold, or a
    // channel that does not exist, fails before any slot is requested.
    archive.check_count(count, 8);
    std::vector<std::pair<uint32_t, uint32_t>> pairs(count);
    for (auto& [channel, id] : pairs) {
        channel = read_u32(archive);
        id = read_u32(archive);
        if (channel >= TEXTURE_CHANNEL_COUNT)
            throw_object_file_error(archive, "Material texture channel out of range");
    }
    for (const auto& [channel, id] : pairs)
        references.request_ref(id, &_textures[channel]);
}

void Material::save(Archive& archive, CloneMapping& references) {
    PersistentObject::save(archive, references);
    write_u32(archive, 0);
    write_u32(archive, 0);
    const float twice[8] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    write_f32s(archive, twice, 8);
    write_u32(archive, 0);
    write_u32(archive, 0);
    uint32_t count = 0;
    for (Texture* texture : _textures)
        count += texture ? 1 : 0;
    write_u32(archive, count);
    for (uint32_t i = 0; i < TEXTURE_CHANNEL_COUNT; ++i)
        if (_textures[i]) {
            write_u32(archive, i);
            write_u32(archive, references.reference_id(_textures[i]));
        }
}

namespace {

int script_set_texture(lua_State* L) {
    Material* material = script::stub_object<Material>(L, "set_texture");
    const idstring channel = script::idstring_argument(L, 2);
    const auto index = texture_channel_index(channel);
    if (!index) {
        log_err << "[Material::script_set_texture] Failed setting new texture, unknown texture channel: "
                << (channel.is_null() ? "" : channel.c_str()) << std::endl;
        return 0;
    }
    // A live texture wrapper sets the channel; anything else clears it.
    TextureWrapper* wrapper = TextureWrapper::at(L, 3);
    material->set_texture_in(*index, wrapper ? wrapper->texture() : nullptr);
    return 0;
}

int script_render_template(lua_State* L) {
    Material* material = script::stub_object<Material>(L, "render_template");
    const idstring name = material->render_template_name();
    lua_pushstring(L, name.is_null() ? "" : name.c_str());
    return 1;
}

int script_name(lua_State* L) {
    Material* material = script::stub_object<Material>(L, "name");
    const idstring name = material->name();
    lua_pushstring(L, name.is_null() ? "" : name.c_str());
    return 1;
}

int script_set_diffuse_color(lua_State* L) {
    Material* material = script::stub_object<Material>(L, "set_diffuse_color");
    const Vector3& colour = script::value_argument<ScriptVector3>(L, 2);
    const float alpha = static_cast<float>(lua_tonumber(L, 3));
    constexpr float scale = 0.003921569f;
    material->set_diffuse(colour.x * scale, colour.y * scale, colour.z * scale, alpha * scale);
    return 0;
}

int script_diffuse_color(lua_State* L) {
    Material* material = script::stub_object<Material>(L, "diffuse_color");
    const float* d = material->diffuse();
    ScriptVector3::push_value(L, Vector3(static_cast<float>(static_cast<int32_t>(d[0] * 255.0f)),
                                         static_cast<float>(static_cast<int32_t>(d[1] * 255.0f)),
                                         static_cast<float>(static_cast<int32_t>(d[2] * 255.0f))));
    return 1;
}

int script_diffuse_color_alpha(lua_State* L) {
    Material* material = script::stub_object<Material>(L, "diffuse_color_alpha");
    lua_pushnumber(L, static_cast<float>(static_cast<int32_t>(material->diffuse()[3] * 255.0f)));
    return 1;
}

int script_texture_type(lua_State* L) {
    Material* material = script::stub_object<Material>(L, "texture_type");
    lua_pushstring(L, material->texture_type(script::idstring_argument(L, 2)).c_str());
    return 1;
}

} // namespace

void assign_uv_sets(GeometryProducer* first_producer, const std::vector<Material*>& materials) {
    if (!first_producer || !first_producer->is_a(UVDuplicationBase::TYPE_ID))
        return;
    auto* producer = static_cast<UVDuplicationBase*>(first_producer);
    // The declared channels still hold the old pairs' targets.
    ChannelList channels;
    uint32_t vertex_count = 0;
    producer->describe(channels, vertex_count);
    producer->uv_duplication().clear();
    const auto declares = [&channels](uint32_t key) {
        for (const ChannelDecl& channel : channels)
            if (channel.key == key)
                return true;
        return false;
    };
    for (uint32_t channel = 0; channel < TEXTURE_CHANNEL_COUNT; ++channel) {
        const uint32_t key = texture_channel_uv_key(channel);
        bool used = false;
        for (const Material* material : materials)
            used = used || (material && material->texture_in(channel));
        if (used && !declares(key) && declares(CK_UV0))
            producer->uv_duplication().push_back({CK_UV0, key});
    }
}

void Material::register_script_methods(script::ClassBinding<Material>& binding) {
    // The source's methods first, so that a material answers them too.
    script::ClassBinding<CustomShaderParameterSource> source(binding.state(), binding.table());
    CustomShaderParameterSource::register_script_methods(source);
    binding.function("set_texture", lua_guarded<&script_set_texture>);
    binding.function("render_template", lua_guarded<&script_render_template>);
    binding.method<&Material::set_render_template_name>("set_render_template");
    binding.function("name", lua_guarded<&script_name>);
    binding.function("set_diffuse_color", lua_guarded<&script_set_diffuse_color>);
    binding.function("diffuse_color", lua_guarded<&script_diffuse_color>);
    binding.function("diffuse_color_alpha", lua_guarded<&script_diffuse_color_alpha>);
    binding.method<&Material::set_glossiness>("set_glossiness");
    binding.method<&Material::glossiness>("glossiness");
    binding.function("texture_type", lua_guarded<&script_texture_type>);
}

} // namespace kvl
