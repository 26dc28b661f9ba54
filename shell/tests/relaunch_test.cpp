#include "shell/relaunch.h"

#include "platform/process/process.h"

#include <gtest/gtest.h>

namespace {

TEST(DelayedRelaunch, EveryArgumentArrivesWholeAndInOrder) {
    const std::vector<std::string> arguments{"/opt/game/korvelx", "-d", "/home/a b/My Game/", "level 'one'", "",
                                             "-wait", "0", "back\\slash", "\"quoted\""};
    const std::string command = shell::delayed_relaunch_command("/opt/my games/korvelx", arguments);
    const std::vector<std::string> expected{"/opt/my games/korvelx", "-delayedstart", "-d", "/home/a b/My Game/",
                                            "level 'one'", "", "-wait", "0", "back\\slash", "\"quoted\""};
    EXPECT_EQ(platform::split_command_line(command), expected) << command;
}

} // namespace
