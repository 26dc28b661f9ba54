#pragma once
// A temporary root for the layer's tests, removed afterwards, and a catcher
// of the layer's warnings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

} // namespace steam_test
