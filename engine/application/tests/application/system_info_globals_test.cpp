// The application's system information and global textures as scripts and
// engine code see them.
#include "application_fixture.h"

#include "render/global_texture_manager.h"

#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/system_info.h"
#include "openal/device/sound_card_query.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SystemInfoGlobalsTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        // The project's OpenAL settings: the null driver, as on machines without a sound card.
        env.set("ALSOFT_CONF", KVL_SAMPLE_DIR "/alsoft.conf");
    }
    void TearDown() override {
        kvl::SystemInfo::set_required_directx_version(kvl::SystemInfo::DIRECTX_9_0C);
        kvl::SystemInfo::set_sound_card_source(nullptr);
        ApplicationFixture::TearDown();
    }
};

TEST_F(SystemInfoGlobalsTest, ScriptsSeeTheVideoMemoryAndTheDirectXCheck) {
    start_idle_game();
    EXPECT_EQ(run("return type(SystemInfo:video_memory())"), "number");
    EXPECT_EQ(run("return SystemInfo:video_memory()"), std::to_string(kvl::SystemInfo::video_memory_mb()));
    EXPECT_EQ(run("return SystemInfo:valid_dx_version()"), "true");
    kvl::SystemInfo::set_required_directx_version(kvl::SystemInfo::parse_directx_version("10.0"));
    EXPECT_EQ(run("return SystemInfo:valid_dx_version()"), "false");
    kvl::SystemInfo::set_required_directx_version(kvl::SystemInfo::parse_directx_version("9.0b"));
    EXPECT_EQ(run("return SystemInfo:valid_dx_version()"), "true");
    EXPECT_EQ(kvl::SystemInfo::platform_name(), kvl::idstring("WIN32"));
    EXPECT_EQ(kvl::SystemInfo::renderer_name(), kvl::idstring("DX9"));
    lua_State* L = application->interpreter()->state();
    lua_getglobal(L, "SystemInfo");
    EXPECT_EQ(kvl::script::reference_cast<kvl::SystemInfo>(L, -1), application->system_info());
    lua_pop(L, 1);
}

TEST(SystemInfoVersions, VersionTextsAsNumbers) {
    struct Case {
        const char* text;
        int32_t version;
    };
    const Case cases[] = {
        {"9.0c", 589827}, {"9.0", 589824}, {"10.0", 655360}, {"10.1", 655616}, {"9.0C", 589827},
        {"", -1},         {"9", -1},       {"9.c", -1},      {"9.0cc", -1},    {"x.0", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(kvl::SystemInfo::parse_directx_version(c.text), c.version) << c.text;
    EXPECT_EQ(kvl::SystemInfo::directx_version(), kvl::SystemInfo::parse_directx_version("9.0c"));
}

TEST_F(SystemInfoGlobalsTest, TheSoundCardTextsComeFromTheDefaultDeviceOrStayEmpty) {
    start_idle_game();
    // The null driver names its device and the library answers its texts.
    const kvl::SystemInfo::SoundCard card = kvl::SystemInfo::sound_card();
    EXPECT_FALSE(card.description.empty());
    EXPECT_FALSE(card.provider.empty());
    EXPECT_FALSE(card.driver_name.empty());
    EXPECT_FALSE(card.driver_version.empty());
    // The machine may have no card in the kernel's list: then the id is empty.
    EXPECT_TRUE(card.hardware_id.empty() || card.hardware_id.find(':') != std::string::npos) << card.hardware_id;
    // Without a source every text stays empty.
    kvl::SystemInfo::set_sound_card_source(nullptr);
    const kvl::SystemInfo::SoundCard none = kvl::SystemInfo::sound_card();
    EXPECT_TRUE(none.description.empty() && none.provider.empty() && none.driver_name.empty() &&
                none.driver_version.empty() && none.hardware_id.empty());
}

TEST_F(SystemInfoGlobalsTest, AnUnknownGlobalTextureIsNone) {
    start_idle_game();
    GlobalTextureManager* manager = application->global_texture_manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(GlobalTextureManager::instance(), manager);
    EXPECT_EQ(manager->get(kvl::idstring("nowhere")), nullptr);
    EXPECT_EQ(run("return GlobalTextureManager ~= nil"), "true");
    application.reset();
    EXPECT_EQ(GlobalTextureManager::instance(), nullptr);
}

} // namespace
