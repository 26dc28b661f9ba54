// One gui definition as the project database holds it ("db/gui/<name>.xml"),
// built into the root panel of a world workspace as a script's Panel:gui
// builds it: every node an object of its kind, configured from its
// attributes, which run as Lua expressions, and its scripts run. The build
// runs under a protected call, as below the script that asked for it; a Lua
// error (a syntax error, a value an object refuses) is the refusal. What was
// built must lie where a gui can place it: finite shapes.
//
// The expressions run in a globals table of Lua's own functions and the value
// constructors the definitions use; the file and process libraries and the
// engine's other classes are left out, and each input has an instruction
// budget, so that the run stays on the definitions' reading.
#include "fuzz_target.h"
#include "memory_filesystem.h"

#include "gui/definitions/gui_definition.h"
#include "gui/gui.h"
#include "gui/gui_panel.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/text/font_cache.h"
#include "korvelx/text/font_lookup.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/autoptr.h"
#include "korvelx/utility/threads/deferred_delete.h"

#include "lauxlib.h"
#include "lua.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// The reader's own sources (see fuzz_target.h). A video's settings must name
// its video: the check's text is the script's error, as for a script's own
// configure.
// A "gui" node naming a definition the database lacks is refused by the
// database's own check, as a script asking for a missing entry is; a text
// that is no UTF-8 by the decoder's check ("utility/utility"), in the
// caller's script.
constexpr std::string_view definition_sources[] = {"gui/definitions/", "gui/video/video.cpp", "config/database/",
                                                   "utility/utility:"};

// Instructions a definition's scripts may run, in hook calls of 1000.
constexpr int instruction_hooks = 200;
int hooks_left = 0;

void count_instructions(lua_State* L, lua_Debug*) {
    if (--hooks_left < 0)
        luaL_error(L, "the definition's scripts ran past their budget");
}

struct Build {
    kvl::Node* definition;
    gui::Panel* panel;
};

int build_definition(lua_State* L) {
    auto* build = static_cast<Build*>(lua_touserdata(L, 1));
    gui::instantiate_definition(L, kvl::idstring("fuzz"), *build->definition, *build->panel);
    return 0;
}

// A globals table of the base functions, the string, table and math
// libraries (no string.rep: one call asks for gigabytes) and the value
// constructors, in place of the state's own.
void narrow_globals(lua_State* L) {
    lua_newtable(L);
    const int globals = lua_gettop(L);
    for (const char* name : {"assert", "error", "getmetatable", "ipairs", "next", "pairs", "rawequal", "rawget",
                             "rawset", "select", "setmetatable", "tonumber", "tostring", "type", "unpack", "math",
                             "table", "Color", "Vector3", "Rotation", "Polar", "mvector3", "mrotation"}) {
        lua_getglobal(L, name);
        lua_setfield(L, globals, name);
    }
    lua_newtable(L);
    lua_getglobal(L, "string");
    for (const char* name : {"byte", "char", "find", "format", "len", "lower", "match", "gmatch", "gsub", "sub",
                             "upper", "reverse"}) {
        lua_getfield(L, -1, name);
        lua_setfield(L, -3, name);
    }
    lua_pop(L, 1);
    lua_setfield(L, globals, "string");
    lua_pushvalue(L, globals);
    lua_setfield(L, globals, "_G");
    lua_replace(L, LUA_GLOBALSINDEX);
}

// The sample's text font name, as a small ".fnt" of two glyphs.
const char* const korvel_font =
    "<font><info face=\"korvel\" size=\"16\"/><common lineHeight=\"19\" base=\"15\" scaleW=\"128\" "
    "scaleH=\"64\"/><chars><char id=\"65\" x=\"1\" y=\"2\" width=\"6\" height=\"9\" xadvance=\"7\"/>"
    "<char id=\"48\" x=\"9\" y=\"2\" width=\"5\" height=\"9\" xadvance=\"6\"/></chars></font>";

struct GuiServices {
    GuiServices()
        : database(false, &kvl_fuzz::process_files(), ""), interpreter(0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN),
          gui(nullptr) {
        // The application's font factory, reading the fonts folder.
        kvl::FontCache::instance()->set_factory(
            [](kvl::idstring name) { return kvl::create_font(name, "\\data\\fonts\\"); });
        workspace = gui.create_world_workspace(1280, 720, {0.0f, 0.0f, 0.0f}, {1280.0f, 0.0f, 0.0f},
                                               {0.0f, 0.0f, -720.0f});
        kvl::script::bind_value_classes(interpreter.state());
        narrow_globals(interpreter.state());
    }
    // The project database, without entries: nested "gui" nodes look there.
    kvl::MainDatabase database;
    kvl::LuaInterpreter interpreter;
    gui::Gui gui;
    gui::Workspace* workspace;
};

GuiServices& services() {
    static GuiServices* made = new GuiServices;
    return *made;
}

bool finite_shapes(const gui::Object& object) {
    const float values[] = {object.world_x(), object.world_y(), object.width(), object.height()};
    for (float value : values)
        if (!std::isfinite(value))
            return false;
    if (const auto* panel = dynamic_cast<const gui::Panel*>(&object))
        for (int32_t i = 0; i < panel->num_children(); ++i)
            if (!finite_shapes(*panel->child(i)))
                return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GuiServices& made = services();
    kvl_fuzz::MemoryFileSystem& files = kvl_fuzz::process_files();
    files.clear();
    files.put("data/fonts/korvel.fnt", korvel_font);
    kvl::Node definition;
    bool parsed = false;
    kvl_fuzz::expect_error_or_success({kvl_fuzz::xml_sources, kvl_fuzz::archive_sources}, [&] {
        kvl::parse_xml_into(definition, std::string(reinterpret_cast<const char*>(data), size));
        parsed = true;
    });
    if (!parsed)
        return 0;

    lua_State* L = made.interpreter.state();
    const int top = lua_gettop(L);
    gui::Panel& root = made.workspace->root();
    Build build{&definition, &root};
    hooks_left = instruction_hooks;
    lua_sethook(L, count_instructions, LUA_MASKCOUNT, 1000);
    lua_pushcfunction(L, kvl::lua_guarded<build_definition>);
    lua_pushlightuserdata(L, &build);
    kvl_fuzz::expect_error_or_success<kvl::LuaCompileError, kvl::LuaRuntimeError>({definition_sources}, [&] {
        if (lua_pcall(L, 1, 0, 0) != 0)
            kvl::rethrow_kept_lua_exception(L);
    });
    lua_sethook(L, nullptr, 0, 0);
    lua_settop(L, top);
    if (!finite_shapes(root))
        std::abort();
    // What was built goes before the next input, as a frame's end deletes
    // and releases it, so that no input outlives its allocations.
    root.clear();
    kvl::GarbageCollector::instance()->main_half().clear();
    kvl::release_all(kvl::deferred_release_list());
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
