#pragma once
// What the data compiler does at start-up. The application information owns
// the one instance; only the start-up changes it (it clears compile for
// bundled builds).
#include <cstdint>
#include <string>
#include <vector>

namespace datacompiler {

// Platform codes: 0 win32, 1 x360, 2 ps3.
struct Settings {
    int32_t host_platform = 0;
    int32_t target_platform = 0;
    // Run the compiler at start-up.
    bool compile = true;
    // When not empty, the font, Lua, animation and XML steps take only the
    // sources matching one of these wildcards, and the version file is not written.
    std::vector<std::string> file_patterns;
    // Ignore every up-to-date test and every cache.
    bool full_rebuild = false;
    bool quit_after_compile = false;
    // The steps to run.
    bool fonts = true;
    bool luas = true;
    bool anims = true;
    bool xmls = true;
    bool ogg_info = true;
    bool database = true;
    bool physx_cooking = true;
    // 1 compiles Lua in production mode.
    int32_t lua_mode = 0;
    // When not empty, cooking takes only the database object of this name.
    std::string cook_object;
};

} // namespace datacompiler
