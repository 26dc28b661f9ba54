// One level file: a damaged file (cut short, lying counts, a text index
// outside its table, a placement no world holds) is refused with the reader's
// own errors; a sound one is read whole, each unit's data and the level's
// data read back as script values, and written again. What was written must
// read back to the same layers and units.
#include "fuzz_target.h"

#include "scene/saves/level.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/memory_datastore.h"

#include "lua.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view level_sources[] = {"scene/saves/level", "script/values/script_serializer.cpp",
                                              "utility/xml_string_table.cpp"};

lua_State* level_state() {
    static kvl::LuaInterpreter* interpreter =
        new kvl::LuaInterpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    return interpreter->state();
}

bool same_float(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return 0;
    lua_State* L = level_state();
    const int top = lua_gettop(L);
    kvl::Archive archive("fuzz.level",
                         new kvl::ConstMemoryDataStore(data, static_cast<uint32_t>(size), false), 0, size, false);
    auto level = std::make_unique<Level>();
    bool read = false;
    kvl_fuzz::expect_error_or_success({level_sources, kvl_fuzz::archive_sources}, [&] {
        level->read(archive);
        read = true;
    });
    if (!read)
        return 0;
    for (const LevelLayer& layer : level->layers())
        for (const LevelUnit& unit : layer.units) {
            if (!kvl::nice(unit.position) || std::fabs(unit.position.x) > 1e10f)
                std::abort();
            kvl_fuzz::expect_error_or_success({level_sources, kvl_fuzz::archive_sources},
                                              [&] { level->push_value(L, unit.data); });
            lua_settop(L, top);
        }
    // Not a structured binding: clang 14 cannot capture one in a lambda.
    for (const auto& entry : level->data()) {
        kvl_fuzz::expect_error_or_success({level_sources, kvl_fuzz::archive_sources},
                                          [&] { level->push_value(L, entry.second); });
        lua_settop(L, top);
    }

    kvl::Archive out("fuzz.level", new kvl::MemoryDataStore, 0, 0, true);
    level->write(out);
    out.set_position(0, 0);
    Level again;
    again.read(out);
    if (again.layers().size() != level->layers().size() || again.data() != level->data())
        std::abort();
    for (size_t i = 0; i < again.layers().size(); ++i) {
        const LevelLayer& a = level->layers()[i];
        const LevelLayer& b = again.layers()[i];
        if (a.name != b.name || a.units.size() != b.units.size())
            std::abort();
        for (size_t j = 0; j < a.units.size(); ++j) {
            const LevelUnit& u = a.units[j];
            const LevelUnit& v = b.units[j];
            if (u.name != v.name || u.editor_id != v.editor_id || u.data != v.data ||
                !same_float(u.position.x, v.position.x) || !same_float(u.rotation.w, v.rotation.w))
                std::abort();
        }
    }
    return 0;
}
