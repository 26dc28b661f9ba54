// What every program interpreter gets before its script loads: the value
// classes, the classes registered once, and one global per application
// object and engine singleton. Objects whose subsystems the engine does not
// have yet are simply absent (their globals stay nil).
#include "application.h"

#include "localizer.h"
#include "script_print.h"

#include "korvelx/config/database/database_script.h"
#include "korvelx/config/node.h"
#include "korvelx/script/classes/benchmark.h"
#include "korvelx/script/classes/script_filesystem.h"
#include "korvelx/script/classes/script_oobb.h"
#include "korvelx/script/classes/script_polygon2d.h"
#include "korvelx/script/libraries/math_library.h"
#include "korvelx/script/libraries/utf8_library.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/profiler/profiler.h"
#include "korvelx/utility/timers/timer_manager.h"

namespace {

void set_global(lua_State* L, const char* name, kvl::ScriptReferenceBase* object) {
    if (object)
        object->push(L);
    else
        lua_pushnil(L);
    lua_setglobal(L, name);
}

} // namespace

void Application::register_script_globals(lua_State* L) {
    const int top = lua_gettop(L);
    try {
        kvl::script::bind_value_classes(L);
        kvl::ScriptPolygon2D::register_script_class();
        kvl::ScriptOOBB::register_script_class();
        kvl::Node::register_script_class();
        kvl::script::register_math_library(L);
        kvl::script::register_utf8_library(L);

        set_global(L, "File", _script_file_system.get());
        set_global(L, "TimerManager", kvl::TimerManager::instance());
        set_global(L, "RenderSettings", &_render_settings);
        set_global(L, "RenderCaps", &_render_caps);
        set_global(L, "Profiler", kvl::Profiler::instance());
        set_global(L, "Benchmark", kvl::Benchmark::instance());
        kvl::set_database_global(L);
        Localizer::publish(L);

        lua_pushcfunction(L, kvl::lua_guarded<script_print>);
        lua_setglobal(L, "print");
        lua_pushcfunction(L, kvl::lua_guarded<script_print>);
        lua_setglobal(L, "print_cmd");
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    lua_settop(L, top);
}
