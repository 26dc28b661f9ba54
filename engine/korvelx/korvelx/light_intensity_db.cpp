#include "korvelx/light_intensity_db.h"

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
