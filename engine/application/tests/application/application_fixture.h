#pragma once
// A game's files in the start folder (context, scene list, project database,
// compiled programs) and the application started on them.
#include "../context/context_fixture.h"

#include "application/application.h"
#include "utility/progress_indicator.h"

#include "korvelx/config/database/database.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/threads/threadmanager.h"

#include "lauxlib.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kvl_test {

// The compiled index of a database without entries, as the database writes it.
inline std::string empty_compiled_index() {
    kvl::Database empty(false, nullptr, "");
    auto* store = new kvl::MemoryDataStore();
    kvl::Archive out("memory", store, 0, 0, true);
    empty.save_binary(out);
    return std::string(reinterpret_cast<const char*>(store->data()), static_cast<size_t>(out.size()));
}

// The project's sound configuration entry: a game starts only with a sound
// device, which reads it.
inline kvl::DatabaseEntry sound_config_entry() {
    return kvl::DatabaseEntry(kvl::idstring("sound_config"), kvl::idstring("sound_config"), {}, kvl::idstring("xml"),
                              "db/sound_config.xml");
}

// The compiled index of a database holding the sound configuration entry and the given ones.
inline std::string compiled_index_with_sound(const std::vector<kvl::DatabaseEntry>& entries = {}) {
    kvl::Database database(false, nullptr, "");
    database.add(sound_config_entry(), false, true);
    for (const kvl::DatabaseEntry& entry : entries)
        database.add(entry, false, true);
    auto* store = new kvl::MemoryDataStore();
    kvl::Archive out("memory", store, 0, 0, true);
    database.save_binary(out);
    return std::string(reinterpret_cast<const char*>(store->data()), static_cast<size_t>(out.size()));
}

// An Ogg information table without waves, as the compiler writes it for a
// database without Ogg waves: the header (tag, version, address word, used
// size), then the count, the name array, the count and the record array.
inline std::string empty_ogg_info_table() {
    const uint32_t words[8] = {0x3EE6328F, 0, 0, 32, 0, 32, 0, 32};
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

class ApplicationFixture : public ContextTest {
protected:
    void TearDown() override {
        application.reset();
        ContextTest::TearDown();
    }

    // No window: the GL device draws on llvmpipe through EGL surfaceless.
    void use_headless_gl() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
            env.set(name, static_cast<const char*>(nullptr));
        env.set("LIBGL_ALWAYS_SOFTWARE", "1");
        env.set("MESA_SHADER_CACHE_DISABLE", "true");
    }
    // A context that runs programs from data/lib with the given scene list.
    void write_game_context(const std::string& scenes = "<scenes><world layer_setup=\"world\"/></scenes>") {
        write_context(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>)");
        write_start("data/settings/scenes.xml", scenes);
    }
    // The project database: its info file and its compiled index, which
    // holds only the sound configuration.
    void write_project_database() {
        write_start("db/info.xml", R"(<database name="game"><declare_property name="platform" values="win32"/>
            <resolution_order property0="platform"/></database>)");
        write_start("compiled/win32/index.bdb", compiled_index_with_sound());
        write_sound_files();
    }
    // The sound configuration (OpenAL Soft's one device under "custom"), the
    // player's settings, which leave the choice to the device information,
    // and the compiled Ogg information table.
    void write_sound_files() {
        write_start("compiled/win32/db/ogg_info.blb", empty_ogg_info_table());
        write_start("db/sound_config.xml", R"(<sound_config>
            <devices><device name="custom" min_voices="8" max_voices="32"/></devices>
        </sound_config>)");
        write_start("data/settings/sound_settings.xml", "<sound_settings/>");
    }
    void write_program(const std::string& name, const std::string& lua) {
        write_start("compiled/win32/data/lib/" + name + ".luc", lua);
    }
    // Makes the context and the application and initializes it; false where that fails.
    bool start_application() {
        // OpenAL Soft mixes to nothing unless the run chose other settings.
        setenv("ALSOFT_CONF", KVL_SAMPLE_DIR "/alsoft.conf", 0);
        // The shell makes the thread registry; it lives as long as the process.
        if (!kvl::ThreadManager::instance()) new kvl::ThreadManager("Main");
        // The context's default follows the processor count; tests choose.
        Context::set_processor_count_source(threaded_renderer ? +[] { return size_t(2); } : +[] { return size_t(1); });
        application = std::make_unique<Application>(make_context());
        NullProgressIndicator progress;
        return application->initialize(progress);
    }

    // A game whose main program does nothing, started and running "main".
    void start_idle_game() {
        write_game_context();
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }

    // Runs a frame, asks the game for a screenshot and runs frames until it
    // is written; the file's bytes.
    std::string screenshot(const std::string& file_name) {
        EXPECT_FALSE(application->run_frame());
        EXPECT_EQ(run("Application:screenshot('" + file_name + "') return true"), "true");
        for (int frame = 0; frame < 4 && application->screenshot_pending(); ++frame)
            EXPECT_FALSE(application->run_frame());
        EXPECT_FALSE(application->screenshot_pending());
        return read(file_name);
    }

    // Runs a chunk in the program's interpreter: its first result through
    // "tostring", or "error: " and the message.
    std::string run(const std::string& lua, const char* chunk_name = "=test") {
        lua_State* L = application->interpreter()->state();
        const int top = lua_gettop(L);
        std::string result;
        if (luaL_loadbuffer(L, lua.data(), lua.size(), chunk_name) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            result = std::string("error: ") + lua_tostring(L, -1);
        } else {
            lua_getglobal(L, "tostring");
            lua_insert(L, -2);
            lua_call(L, 1, 1);
            result = lua_tostring(L, -1);
        }
        lua_settop(L, top);
        return result;
    }

    std::unique_ptr<Application> application;
    // Whether the context's default picks the render thread.
    bool threaded_renderer = false;
};

} // namespace kvl_test
