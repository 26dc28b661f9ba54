// The script class "RadiosityGenerator": every method takes the generator as
// its first argument; integers read 0 and booleans false when missing.
#include "culling/radiosity/radiosity_generator.h"
#include "texgen/texture_effect_instance_interface.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"
#include "lua.h"

#include <cmath>
#include <exception>
#include <string>

namespace {
namespace radiosity_generator_stubs {

// Renderer targets are 2r x 2r float texels: beyond this they would not be made.
constexpr int32_t largest_resolution = 2048;

RadiosityGenerator& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<RadiosityGenerator>(L, method);
}

int32_t integer_argument(lua_State* L, int index, const char* method) {
    if (lua_isnoneornil(L, index))
        return 0;
    const lua_Number value = luaL_checknumber(L, index);
    if (!std::isfinite(value) || value < -2147483648.0 || value >= 2147483648.0)
        luaL_error(L, "RadiosityGenerator:%s: argument %d must be a finite integer", method, index - 1);
    return int32_t(value);
}

bool flag_argument(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

// A name of fewer than 65536 bytes; anything but a string is the empty name.
kvl::idstring name_argument(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? kvl::script::idstring_argument(L, index) : kvl::idstring("");
}

std::string path_argument(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? std::string(lua_tostring(L, index)) : std::string();
}

int render_patch(lua_State* L) {
    RadiosityGenerator& generator = self(L, "render_patch");
    generator.render_patch(integer_argument(L, 2, "render_patch"), integer_argument(L, 3, "render_patch"),
                           integer_argument(L, 4, "render_patch"));
    return 0;
}

int num_patches(lua_State* L) {
    return kvl::script::push_number(L, float(self(L, "num_patches").patches().size()));
}

int start_patch(lua_State* L) {
    self(L, "start_patch");
    return kvl::script::push_number(L, 0.0f);
}

// As it always answered: one less than the count, so a script passing it
// as the end of "render_patch" leaves the last patch out.
int end_patch(lua_State* L) {
    return kvl::script::push_number(L, float(self(L, "end_patch").patches().size()) - 1.0f);
}

int set_renderer(lua_State* L) {
    self(L, "set_renderer").set_renderer(path_argument(L, 2));
    return 0;
}

int set_render_resolution(lua_State* L) {
    RadiosityGenerator& generator = self(L, "set_render_resolution");
    const int32_t resolution = integer_argument(L, 2, "set_render_resolution");
    if (resolution < 1 || resolution > largest_resolution)
        luaL_error(L, "RadiosityGenerator:set_render_resolution: resolution %d is not from 1 to %d", resolution,
                   largest_resolution);
    generator.set_render_resolution(resolution);
    return 0;
}

int does_nothing(lua_State* L) {
    self(L, "a method that does nothing");
    return 0;
}

int set_debug_average_luminance_index(lua_State* L) {
    RadiosityGenerator& generator = self(L, "set_debug_average_luminance_index");
    generator.set_debug_average_luminance_index(integer_argument(L, 2, "set_debug_average_luminance_index"));
    return 0;
}

// A file that cannot be opened or read is the script's error, named by the call.
int load_texture_generator(lua_State* L) {
    RadiosityGenerator& generator = self(L, "load_texture_generator");
    const std::string path = path_argument(L, 2);
    std::string failure;
    try {
        generator.load_texture_generator(path);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty())
        luaL_error(L, "RadiosityGenerator:load_texture_generator: %s", failure.c_str());
    return 0;
}

int set_effect(lua_State* L) {
    RadiosityGenerator& generator = self(L, "set_effect");
    tg::TextureEffectInstanceInterface* instance = generator.set_effect(name_argument(L, 2), name_argument(L, 3));
    if (instance)
        instance->push(L);
    else
        lua_pushnil(L);
    return 1;
}

int set_debug_view_active(lua_State* L) {
    self(L, "set_debug_view_active").set_debug_view_active(flag_argument(L, 2));
    return 0;
}

int set_debug_model(lua_State* L) {
    self(L, "set_debug_model").set_debug_model(name_argument(L, 2));
    return 0;
}

int set_render_template(lua_State* L) {
    self(L, "set_render_template").set_render_template(name_argument(L, 2), name_argument(L, 3));
    return 0;
}

int set_ignore_materials(lua_State* L) {
    self(L, "set_ignore_materials").set_ignore_materials(flag_argument(L, 2));
    return 0;
}

int hard_reset(lua_State* L) {
    self(L, "hard_reset").hard_reset();
    return 0;
}

int debug_show_sample_points(lua_State* L) {
    self(L, "debug_show_sample_points").set_debug_show_sample_points(flag_argument(L, 2));
    return 0;
}

int show_progress(lua_State* L) {
    self(L, "show_progress").set_show_progress(flag_argument(L, 2));
    return 0;
}

int develop_lightmaps(lua_State* L) {
    RadiosityGenerator& generator = self(L, "develop_lightmaps");
    std::vector<RadiosityGenerator::StaticModel*> models;
    for (const std::unique_ptr<RadiosityGenerator::StaticModel>& receiver : generator.receivers())
        models.push_back(receiver.get());
    generator.develop_lightmaps(models, path_argument(L, 2));
    return 0;
}

int load_intermediate_path(lua_State* L) {
    self(L, "load_intermediate_path").load_intermediate_path(path_argument(L, 2));
    return 0;
}

int set_super_sample_mode(lua_State* L) {
    self(L, "set_super_sample_mode").set_super_sample(flag_argument(L, 2));
    return 0;
}

int super_sample_mode(lua_State* L) { return kvl::script::push_bool(L, self(L, "super_sample_mode").super_sample()); }

int save_intermediate_model(lua_State* L) {
    RadiosityGenerator& generator = self(L, "save_intermediate_model");
    generator.save_intermediate_model(integer_argument(L, 2, "save_intermediate_model"), path_argument(L, 3));
    return 0;
}

int num_models(lua_State* L) { return kvl::script::push_number(L, float(self(L, "num_models").receivers().size())); }

int setup_model(lua_State* L) {
    RadiosityGenerator& generator = self(L, "setup_model");
    return kvl::script::push_bool(L, generator.setup_model(integer_argument(L, 2, "setup_model"), flag_argument(L, 3)));
}

} // namespace radiosity_generator_stubs
} // namespace

void RadiosityGenerator::register_script_methods(kvl::script::ClassBinding<RadiosityGenerator>& binding) {
    using kvl::lua_guarded;
    binding.function("render_patch", lua_guarded<radiosity_generator_stubs::render_patch>);
    binding.function("num_patches", lua_guarded<radiosity_generator_stubs::num_patches>);
    binding.function("start_patch", lua_guarded<radiosity_generator_stubs::start_patch>);
    binding.function("end_patch", lua_guarded<radiosity_generator_stubs::end_patch>);
    binding.function("set_renderer", lua_guarded<radiosity_generator_stubs::set_renderer>);
    binding.function("set_render_resolution", lua_guarded<radiosity_generator_stubs::set_render_resolution>);
    binding.function("set_debug_view", lua_guarded<radiosity_generator_stubs::does_nothing>);
    binding.function("set_debug_average_luminance_index", lua_guarded<radiosity_generator_stubs::set_debug_average_luminance_index>);
    binding.function("load_texture_generator", lua_guarded<radiosity_generator_stubs::load_texture_generator>);
    binding.function("set_effect", lua_guarded<radiosity_generator_stubs::set_effect>);
    binding.function("set_debug_view_active", lua_guarded<radiosity_generator_stubs::set_debug_view_active>);
    binding.function("set_debug_model", lua_guarded<radiosity_generator_stubs::set_debug_model>);
    binding.function("set_render_template", lua_guarded<radiosity_generator_stubs::set_render_template>);
    binding.function("set_ignore_materials", lua_guarded<radiosity_generator_stubs::set_ignore_materials>);
    binding.function("generate_ambient_cubes", lua_guarded<radiosity_generator_stubs::does_nothing>);
    binding.function("save_debug_view", lua_guarded<radiosity_generator_stubs::does_nothing>);
    binding.function("hard_reset", lua_guarded<radiosity_generator_stubs::hard_reset>);
    binding.function("debug_show_sample_points", lua_guarded<radiosity_generator_stubs::debug_show_sample_points>);
    binding.function("show_progress", lua_guarded<radiosity_generator_stubs::show_progress>);
    binding.function("develop_lightmaps", lua_guarded<radiosity_generator_stubs::develop_lightmaps>);
    binding.function("load_intermediate_path", lua_guarded<radiosity_generator_stubs::load_intermediate_path>);
    binding.function("set_super_sample_mode", lua_guarded<radiosity_generator_stubs::set_super_sample_mode>);
    binding.function("super_sample_mode", lua_guarded<radiosity_generator_stubs::super_sample_mode>);
    binding.function("save_intermediate_model", lua_guarded<radiosity_generator_stubs::save_intermediate_model>);
    binding.function("num_models", lua_guarded<radiosity_generator_stubs::num_models>);
    binding.function("setup_model", lua_guarded<radiosity_generator_stubs::setup_model>);
}
