#include "korvelx/scene/light_intensity_db.h"

#include "korvelx/config/database/database.h"
#include "korvelx/config/node.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/utility/log.h"

#include "lua.h"

namespace kvl {

LightIntensityDB::LightIntensityDB(float platform_intensity_scale) : _platform_scale(platform_intensity_scale) {
    register_instance(this);
}

void LightIntensityDB::set(idstring name, float intensity, float specular_multiplier) {
    for (Entry& entry : _entries)
        if (entry.name == name) {
            entry.intensity = intensity;
            entry.specular_multiplier = specular_multiplier;
            return;
        }
    _entries.push_back({name, intensity, specular_multiplier});
}

LightIntensityDB::Values LightIntensityDB::lookup(idstring name) const {
    for (const Entry& entry : _entries)
        if (entry.name == name)
            return {entry.intensity, entry.specular_multiplier};
    return {};
}

idstring LightIntensityDB::reverse_lookup(float intensity) const {
    for (const Entry& entry : _entries)
        if (entry.intensity == intensity)
            return entry.name;
    static const idstring undefined("undefined");
    return undefined;
}

void LightIntensityDB::load(const Node& settings) {
    static const idstring intensity_element("intensity"), name_key("name"), value_key("value"),
        specular_key("specular_multiplier");
    for (const Node& child : settings.children()) {
        if (child.name() != intensity_element)
            continue;
        float value = 0.0f, specular = 1.0f;
        child.get_parameter(value_key, value);
        child.get_parameter(specular_key, specular);
        set(child.parameter_id(name_key), value, specular);
    }
}

std::unique_ptr<LightIntensityDB> LightIntensityDB::create_from(Database& database) {
    auto db = std::make_unique<LightIntensityDB>(1.0f);
    const DatabaseEntry& entry = database.lookup(idstring("settings"), idstring("light_intensities"));
    if (entry.valid()) {
        Node settings;
        database.read_entry_node(entry, settings);
        db->load(settings);
    }
    return db;
}

namespace {

int light_intensity_script_list(lua_State* L) {
    LightIntensityDB* db = script::stub_object<LightIntensityDB>(L, "list");
    lua_createtable(L, static_cast<int>(db->entries().size()), 0);
    int i = 0;
    for (const LightIntensityDB::Entry& entry : db->entries()) {
        lua_pushstring(L, entry.name.is_null() ? "" : entry.name.c_str());
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

// Kept for old scripts: the scale is the render interface's.
int light_intensity_script_set_scale(lua_State* L) {
    script::stub_object<LightIntensityDB>(L, "set_platform_intensity_scale");
    log_err << "[LightIntensityDB] set_platform_scale() deprecated!\n" << std::flush;
    return 0;
}

} // namespace

void LightIntensityDB::register_script_methods(script::ClassBinding<LightIntensityDB>& binding) {
    binding.function("list", lua_guarded<&light_intensity_script_list>);
    binding.method<&LightIntensityDB::lookup_intensity>("lookup");
    binding.method<&LightIntensityDB::lookup_specular_multiplier>("lookup_specular_multiplier");
    binding.method<&LightIntensityDB::reverse_lookup>("reverse_lookup");
    binding.function("set_platform_intensity_scale", lua_guarded<&light_intensity_script_set_scale>);
    binding.method<&LightIntensityDB::platform_intensity_scale>("platform_intensity_scale");
}

} // namespace kvl
