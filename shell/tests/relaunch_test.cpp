#include "shell/relaunch.h"

#include <gtest/gtest.h>

namespace {

TEST(DelayedRelaunch, EveryArgumentArrivesWholeAndInOrder) {
    const std::vector<std::string> arguments{"/opt/game/korvelx", "-d", "/home/a b/My Game/", "level 'one'", "",
                                             "-wait", "0", "back\\slash", "\"quoted\""};
    const std::vector<std::string> expected{"/opt/my games/korvelx", "-delayedstart", "-d", "/home/a b/My Game/",
                                            "level 'one'", "", "-wait", "0", "back\\slash", "\"quoted\""};
    EXPECT_EQ(shell::delayed_relaunch_arguments("/opt/my games/korvelx", arguments), expected);
}

} // namespace
