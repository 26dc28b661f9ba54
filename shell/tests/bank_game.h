#pragma once
// A copy of the sample game with sound files and banks of a test's own: the
// files under the game, their entries in the sample's index, and a main that
// only says it started. The run boots with -fl_boot and its log is read to
// the end.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace shell_test {

class BankGame : public Executable {
protected:
    // Each file is a path under the game and its bytes; entries are index lines.
    void run_bank_game(const std::vector<std::pair<std::string, std::string>>& files, const std::string& entries,
                       const std::string& tag, GameConsole& console) {
        for (const auto& [path, bytes] : files) {
            std::filesystem::create_directories((game / path).parent_path());
            write_game_file(path, bytes);
        }
        std::string index = read_file(game / "db/index.xml");
        index.insert(index.find("</database>"), entries);
        write_game_file("db/index.xml", index);
        write_main("function init() print(\"" + tag + " started\") end\nfunction update() end\nfunction render() end\n");

        const GameProcess run = start(game_arguments({"-fl_boot"}), "game");
        connect(console);
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run);
        EXPECT_GE(console.index_of("INF", tag + " started"), 0);
    }
};

} // namespace shell_test
