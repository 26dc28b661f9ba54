// The shader libraries of a running game: the start-up library the context
// names, and the script rows that load and unload further libraries by
// database entry or by name, a missing one only logging.
#include "executable_fixture.h"
#include "game_console.h"

#include "../../engine/korvelx/tests/support/shader_library_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

// A library of one shader whose pass writes a constant colour.
std::string game_shader_library(const std::string& shader) {
    kvl_test::ShaderLibraryFile file;
    file.add_simple_shader(shader,
                           "#version 330 core\nin vec3 in_POSITION0;\n"
                           "void main() { gl_Position = vec4(in_POSITION0, 1.0); }\n",
                           "#version 330 core\nvoid main() { out_COLOR0 = vec4(1.0, 0.5, 0.25, 1.0); }\n");
    return file.bytes();
}

const char* const shader_library_game = R"lua(
function init()
    -- The start-up library is there already.
    Application:load_shader_config("data/shaders/fixture_shaders")

    for _, name in ipairs({"entry_with_extension", "entry_without_extension"}) do
        Application:load_shader_config(name)
        Application:load_shader_config(name)
        Application:unload_shader_config(name)
        Application:unload_shader_config(name)
    end

    Application:load_shader_config("data/shaders/no_such_library")
    print("[shaders] ran on")
    Application:quit()
end
function update() end
function render() end
)lua";

std::string loading_line(const std::string& name) { return "[D3D:ShaderManager]loading shader file: " + name; }
std::string already_loaded_line(const std::string& name) {
    return "[D3D:ShaderManager] Shader library: " + name + " already loaded.";
}
std::string not_loaded_line(const std::string& name) {
    return "[D3D:ShaderManager] Unload of shader config file with name: " + name + " failed. Not loaded. ";
}
std::string failed_line(const std::string& name) {
    return "[D3D:ShaderManager]failed loading shader file: " + name + ".korvel";
}

TEST_F(Executable, ScriptsLoadAndUnloadShaderLibrariesByEntryAndTheGameRunsOnPastAMissingOne) {
    std::string context = read_file(game / "context.xml");
    context.insert(context.rfind("</context>"),
                   "    <default_win32_shaderlib file=\"data/shaders/fixture_shaders\"/>\n");
    write_game_file("context.xml", context);
    std::filesystem::create_directories(game / "data/shaders");
    std::filesystem::create_directories(game / "db/shader_lib");
    write_game_file("data/shaders/fixture_shaders.korvel", game_shader_library("FixtureShader"));
    // The entry's file is the library file itself, with or without the
    // extension the library's name is completed with.
    write_game_file("db/shader_lib/entry_with_extension.korvel", game_shader_library("ExtraShader"));
    write_game_file("db/shader_lib/other.korvel", game_shader_library("OtherShader"));
    write_game_file("db/index.xml", R"(<database>
    <entry type="shader_lib" name="entry_with_extension" extension="korvel" path="shader_lib/entry_with_extension.korvel"/>
    <entry type="shader_lib" name="entry_without_extension" extension="korvel" path="shader_lib/other"/>
)" + std::string(shell_test::sound_config_index_entry) + "</database>\n");
    write_main(shader_library_game);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    const std::string log = console.transcript();

    // Loaded at start, so the script's load finds it there.
    const std::string fixture = "\\data\\shaders\\fixture_shaders";
    EXPECT_EQ(console.count("INF", loading_line(fixture)), 1) << log;
    EXPECT_EQ(console.count("INF", already_loaded_line(fixture)), 1) << log;
    EXPECT_EQ(console.count("INF", failed_line(fixture)), 0) << log;

    // Each entry's file loads once, the second load finds it, the first
    // unload removes it and the second finds nothing.
    for (const std::string library : {"\\db\\shader_lib\\entry_with_extension", "\\db\\shader_lib\\other"}) {
        SCOPED_TRACE(library);
        const int loaded = console.index_of("INF", loading_line(library));
        const int again = console.index_of("INF", already_loaded_line(library));
        const int gone = console.index_of("WRN", not_loaded_line(library));
        EXPECT_GE(loaded, 0) << log;
        EXPECT_GT(again, loaded) << log;
        EXPECT_GT(gone, again) << log;
        EXPECT_EQ(console.count("WRN", not_loaded_line(library)), 1) << log;
    }
    EXPECT_EQ(console.count("ERR", "[D3DShaderManager] Failed loading shader library: entry_with_extension"), 0);

    // A missing library writes its line and the script goes on.
    const int missing = console.index_of("INF", failed_line("\\data\\shaders\\no_such_library"));
    EXPECT_GE(missing, 0) << log;
    EXPECT_GT(console.index_of("INF", "[shaders] ran on"), missing) << log;
}

} // namespace
