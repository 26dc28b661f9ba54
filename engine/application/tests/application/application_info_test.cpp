#include "application/application_info.h"

#include "korvelx/utility/crash/crash_handler.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

namespace {

std::optional<VersionNumbers> version_1_2() { return VersionNumbers{1, 2}; }
std::optional<VersionNumbers> no_version() { return std::nullopt; }

std::string published_version() {
    const std::string text = kvl::CrashHandler::system_information_text();
    const std::string key = "\tApplication version : ";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return "(not published)";
    const size_t start = at + key.size();
    return text.substr(start, text.find('\n', start) - start);
}

TEST(ApplicationInfo, VersionTextComesFromTheProviderAndIsPublished) {
    const struct {
        VersionProvider provider;
        const char* expected;
    } cases[] = {{version_1_2, "1.2.18289.13432"}, {no_version, "0.0.18289.13432"}};
    for (const auto& c : cases) {
        ApplicationInfo::set_version_provider(c.provider);
        ApplicationInfo info;
        EXPECT_EQ(info._version, c.expected);
        EXPECT_EQ(published_version(), c.expected);
    }
    ApplicationInfo::set_version_provider(nullptr);
    ApplicationInfo info;
    // The build's own numbers: the project version.
    EXPECT_EQ(info._version, "1.0.18289.13432");
}

TEST(ApplicationInfo, StartsWithItsDefaults) {
    ApplicationInfo info;
    EXPECT_EQ(info._branch, "production");
    EXPECT_EQ(info._revision, "0");
    EXPECT_TRUE(info._allow_fix_and_continue);
    EXPECT_TRUE(info._relaunch_on_crash);
    EXPECT_TRUE(info._arguments.empty());
    EXPECT_EQ(info.argument_line(), "");
    const datacompiler::Settings& settings = info._compile_settings;
    EXPECT_TRUE(settings.compile && settings.fonts && settings.luas && settings.anims && settings.xmls &&
                settings.ogg_info && settings.database && settings.physx_cooking);
    EXPECT_FALSE(settings.full_rebuild || settings.quit_after_compile);
    EXPECT_EQ(settings.lua_mode, 0);
    EXPECT_EQ(ApplicationInfo::instance(), ApplicationInfo::instance());
}

TEST(ApplicationInfo, ArgumentsAndArgumentLine) {
    ApplicationInfo info;
    info.set_arguments({"/games/korvel/game", "-d", "/data/my games"});
    EXPECT_EQ(info.argument_line(), "-d /data/my games");
    EXPECT_EQ(info.argument(2), "/data/my games");
    EXPECT_THROW(info.argument(3), kvl::ErrorWithCStack);
    EXPECT_THROW(info.argument(-1), kvl::ErrorWithCStack);
    try {
        info.argument(3);
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("[AppEnv] Argument index exceeds vector size"), std::string::npos);
    }
    info.set_arguments({"game"});
    EXPECT_EQ(info.argument_line(), "");
}

TEST(ApplicationInfo, DirectoriesEndInASeparator) {
    const struct {
        const char* given;
        const char* stored;
    } cases[] = {{"/games/korvel", "/games/korvel/"}, {"c:\\games\\", "c:\\games\\"}, {"/games/", "/games/"}, {"", ""}};
    for (const auto& c : cases) {
        ApplicationInfo info;
        info.set_start_directory(c.given);
        info.set_user_path(c.given);
        EXPECT_EQ(info._start_directory, c.stored) << c.given;
        EXPECT_EQ(info._user_path, c.stored) << c.given;
    }
}

TEST(ApplicationInfo, ExecutablePathSplitsIntoDirectoryAndName) {
    const struct {
        const char* path;
        const char* directory;
        const char* name;
    } cases[] = {{"game", "", "game"}, {"/opt/korvel/game", "/opt/korvel/", "game"}, {"c:\\korvel/bin\\game.exe", "c:\\korvel/bin\\", "game.exe"}};
    for (const auto& c : cases) {
        ApplicationInfo info;
        info.set_executable_path(c.path);
        EXPECT_EQ(info._executable_path, c.path);
        EXPECT_EQ(info._executable_directory, c.directory);
        EXPECT_EQ(info._executable_name, c.name);
    }
}

} // namespace
