// The default heap's set-up lines (its walk of the address space, its size,
// its creation) reach the console like every other engine line; the
// terminal keeps only what a person must see, and a normal start has none.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

TEST_F(Executable, TheDefaultHeapsLinesGoToTheConsoleNotTheTerminal) {
    write_main("function init() end function update() end function render() Application:quit() end");
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_EQ(errors(run), "");

    int walk_ends = 0, sizes = 0, created = 0;
    for (const auto& line : console.lines()) {
        if (line.channel != "INF" && line.channel != "^INF") continue;
        walk_ends += line.text.rfind("[DefaultHeap] End walk at 0x", 0) == 0;
        sizes += line.text.rfind("[DefaultHeap] Default heap size = ", 0) == 0 && line.text.ends_with(" MB");
        created += line.text.rfind("[Heap] Heap 'DefaultHeap' created, address 0x", 0) == 0;
    }
    EXPECT_EQ(walk_ends, 1);
    EXPECT_EQ(sizes, 1);
    EXPECT_EQ(created, 1);
}

} // namespace
