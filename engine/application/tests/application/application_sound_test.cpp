// The application's sound device: made at start-up from the project's sound
// configuration, switched by the script rows, muted with the focus, and
// required for the game to start.
#include "application_fixture.h"
#include "../camera/cameras_text.h"

#include "render/world_viewport.h"

#include "openal/audio/ogg_file_info.h"
#include "openal/banks/sound_definition.h"
#include "openal/device/device.h"
#include "openal/device/device_info.h"
#include "openal/objects/sound_object.h"
#include "openal/world/ambient_instance.h"
#include "openal/world/world.h"

#include "korvelx/media/nil_sound_instance.h"
#include "korvelx/scene/camera.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/error.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

class ApplicationSoundTest : public kvl_test::ApplicationFixture {};

TEST_F(ApplicationSoundTest, StartUpOpensOpenALSoftsDeviceWithTheChosenVoices) {
    start_idle_game();
    openal::Device* device = application->sound_device();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(openal::Device::instance(), device);
    EXPECT_TRUE(device->enabled());
    EXPECT_EQ(device->renderer(), kvl::idstring("OpenAL Soft"));
    // The "custom" setting bounds OpenAL Soft's 128 probed sources.
    EXPECT_EQ(device->voices(), 32);
    // The sound world takes every voice at start-up.
    ASSERT_NE(application->sound_world(), nullptr);
    EXPECT_EQ(application->sound_world()->voices().size(), 32u);
    EXPECT_EQ(device->free_source_count(), 0u);
    // Given the hooks, the world keeps a slot mask for its occlusion rays.
    EXPECT_NE(application->sound_world()->occlusion().mask(), nullptr);
    EXPECT_TRUE(device->efx_active());
    EXPECT_FALSE(openal::DeviceInfo::instance()->is_nil());
    application.reset();
    EXPECT_EQ(openal::Device::instance(), nullptr);
    EXPECT_EQ(kvl::Singleton<openal::DeviceInfo>::instance(), nullptr);
}

TEST_F(ApplicationSoundTest, WithoutAUsableDeviceTheGameDoesNotStart) {
    write_game_context();
    write_project_database();
    // No configuration entry: the nil renderer, which OpenAL Soft refuses.
    write_start("compiled/win32/index.bdb", kvl_test::empty_compiled_index());
    write_program("main", "function init() end");
    try {
        start_application();
        ADD_FAILURE() << "started without a sound card";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "This game requires a working sound card. Make sure you have a sound card enabled.");
    }
}

TEST_F(ApplicationSoundTest, StartUpReadsTheOggTableAndStopsWithoutIt) {
    start_idle_game();
    ASSERT_NE(openal::OggFileInfo::instance(), nullptr);
    EXPECT_EQ(openal::OggFileInfo::instance()->size(), 0u);
    application.reset();
    EXPECT_EQ(openal::OggFileInfo::instance(), nullptr);

    std::filesystem::remove(std::filesystem::path(ContextTest::start()) / "compiled/win32/db/ogg_info.blb");
    try {
        start_application();
        ADD_FAILURE() << "started without the Ogg table";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("Internal error, ogg file should have been compiled already"),
                  std::string::npos)
            << error.what();
    }
}

TEST_F(ApplicationSoundTest, TheScriptRowsSwitchTheDevice) {
    start_idle_game();
    openal::Device& device = *application->sound_device();
    const struct {
        const char* chunk;
        bool enabled;
    } steps[] = {{"Application:disable_sound()", false}, {"Application:enable_sound()", true},
                 {"Application:disable_sound()", false}, {"Application:restart_sound()", true}};
    for (const auto& step : steps) {
        EXPECT_EQ(run(step.chunk), "nil") << step.chunk;
        EXPECT_EQ(device.enabled(), step.enabled) << step.chunk;
    }
}

TEST_F(ApplicationSoundTest, RestartingStopsTheSoundsAndPlaysTheLoopingOnesAgain) {
    start_idle_game();
    openal::World& world = *application->sound_world();
    openal::SoundDefinition wind(nullptr);
    wind.ambient = true;
    openal::SoundObject object(&world, kvl::idstring(), kvl::idstring("wind"), &wind);
    object.set_position({0, 0, 0});
    auto* entry = static_cast<openal::AmbientInstance*>(object.play(nullptr, 1, 0));
    ASSERT_NE(entry, nullptr);
    auto* playing = new kvl::NilSoundInstance;
    world.register_instance(&object, playing, kvl::idstring());
    entry->set_current(playing);

    EXPECT_EQ(run("Application:restart_sound()"), "nil");
    EXPECT_FALSE(world.is_registered(playing));
    ASSERT_EQ(world.ambient_entries().size(), 1u);
    EXPECT_EQ(world.ambient_entries()[0]->sound_object(), &object);
    EXPECT_EQ(world.ambient_entries()[0]->current(), nullptr);
}

TEST_F(ApplicationSoundTest, ARenderedWorldViewportsCameraIsTheOnlyListener) {
    start_idle_game();
    lua_State* L = application->interpreter()->state();
    kvl::Camera camera;
    camera.set_position(kvl::Vector3(4.0f, 5.0f, 6.0f));
    camera.update_world_transform();
    camera.push(L);
    lua_setglobal(L, "cam");
    kvl_test::load_cameras_text("<cameras><camera name=\"fixed\" type=\"target\"/></cameras>");
    ASSERT_EQ(run("Sound:add_listener(cam) Sound:add_listener(cam) "
                  "wv = Application:create_world_viewport(0, 0, 1, 1) "
                  "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) "
                  "Application:render('World', wv) return #Sound:listeners()"),
              "1");
    lua_getglobal(L, "wv");
    auto* viewport = kvl::script::reference_cast<WorldViewPort>(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(viewport, nullptr);
    ASSERT_NE(viewport->camera(), nullptr);
    const openal::ListenerSet& listeners = application->sound_world()->listener_set();
    EXPECT_EQ(listeners.enabled()[0].distance_source.get(), viewport->camera());
    // Rendered again through the same camera, the listener stays as it is.
    const uint32_t generation = listeners.generation();
    EXPECT_EQ(run("Application:render('World', wv) return #Sound:listeners()"), "1");
    EXPECT_EQ(listeners.generation(), generation);
}

TEST_F(ApplicationSoundTest, TheDeviceIsMutedWhileTheGameHasNoFocus) {
    start_idle_game();
    openal::Device& device = *application->sound_device();
    device.set_muted(true);
    // Headless, the game keeps the focus it starts with.
    ASSERT_TRUE(application->in_focus());
    application->run_frame();
    EXPECT_FALSE(device.muted());
}

TEST_F(ApplicationSoundTest, TheDeviceClassAndTheSoundSettingsReachScripts) {
    start_idle_game();
    EXPECT_EQ(run("return __classes.Device == Device"), "true");
    EXPECT_EQ(run("return Device.type_name .. ' ' .. tostring(Device.type_id):lower():match('0x0*(%x+)$') .. ' ' .. "
                  "tostring(Device.script_reference)"),
              "Device 38ff8780 true");
    EXPECT_EQ(run("return SoundDevice.type_name .. ' ' .. tostring(SoundDevice.type_id):lower():match('0x0*(%x+)$')"),
              "SoundDevice 62f88862");
    // The class table holds the standard keys and nothing else.
    EXPECT_EQ(run(R"(local keys = {}
        for key in pairs(Device) do keys[#keys + 1] = key end
        table.sort(keys) return table.concat(keys, ','))"),
              "__eq,__gc,__index,__properties,__property_writers,__tostring,alive,extension,key,"
              "script_reference,script_value,set_extension,tostring,type_id,type_name");
    EXPECT_EQ(run("return table.concat(SoundSettings:renderers(), ',')"), "OpenAL Soft");
    EXPECT_EQ(run("return SoundSettings:settings_renderer()"), "OpenAL Soft");
    EXPECT_EQ(run("return SoundSettings:available_voices('OpenAL Soft')"), "128");
    EXPECT_EQ(run("return SoundSettings:available_voices('custom')"), "128");
    EXPECT_EQ(run("return SoundSettings:enabled('OpenAL Soft')"), "true");
    EXPECT_EQ(run("return SoundSettings:supports_effects('OpenAL Soft')"), "true");
    EXPECT_EQ(run("SoundSettings:set_settings('nil', false, 'low') return SoundSettings:settings_renderer() .. "
                  "SoundSettings:settings_quality() .. tostring(SoundSettings:settings_effects())"),
              "nillowfalse");
    // A renderer or quality that is not a string is the empty name.
    EXPECT_EQ(run("SoundSettings:set_settings(7, true, 8) return '[' .. SoundSettings:settings_renderer() .. "
                  "SoundSettings:settings_quality() .. ']'"),
              "[]");
    EXPECT_EQ(run("SoundSettings:autodetect_settings() return SoundSettings:settings_renderer()"), "OpenAL Soft");
    EXPECT_EQ(run("return #SoundSettings:qualities()"), "0");
}

} // namespace
