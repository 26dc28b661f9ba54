#pragma once
// A temporary root for the layer's tests, removed afterwards, and a catcher
// of the layer's warnings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_log.h"

namespace steam_test {

class TempSteamRoot {
public:
    TempSteamRoot() {
        char pattern[] = "/tmp/kvl-steam-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        _folder = made ? made : "";
        path = _folder + "/root";
    }
    ~TempSteamRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(_folder, ignored);
    }
    std::string path;

private:
    std::string _folder;
};

class WarningCatcher {
public:
    WarningCatcher() {
        _before = platform::steam::set_warning_sink([this](const std::string& line) { lines.push_back(line); });
    }
    ~WarningCatcher() { platform::steam::set_warning_sink(_before); }
    bool has(const std::string& part) const {
        for (auto& line : lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    platform::steam::WarningSink _before;
};

// Sets the layer's variables for one test and restores them after.
class SteamEnvironment {
public:
    SteamEnvironment(const char* root, const char* user) {
        save("KVL_STEAM_ROOT", _root);
        save("KVL_STEAM_USER", _user);
        put("KVL_STEAM_ROOT", root);
        put("KVL_STEAM_USER", user);
    }
    ~SteamEnvironment() {
        SteamAPI_Shutdown();
        put("KVL_STEAM_ROOT", _root.first ? _root.second.c_str() : nullptr);
        put("KVL_STEAM_USER", _user.first ? _user.second.c_str() : nullptr);
    }

private:
    static void save(const char* name, std::pair<bool, std::string>& into) {
        const char* value = std::getenv(name);
        into = {value != nullptr, value ? value : ""};
    }
    static void put(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    std::pair<bool, std::string> _root, _user;
};

} // namespace steam_test
