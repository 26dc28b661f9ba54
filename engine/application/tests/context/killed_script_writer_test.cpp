// A game killed (SIGKILL, so nothing of its runs on the way out) while a
// script writes a file: the file is afterwards its old or its new version,
// and the next start of the game leaves no unfinished file behind. The seed
// is fixed, so every run kills at the same set of delays.
#include "context_fixture.h"

#include "../../../korvelx/tests/script/script_test_support.h"

#include "korvelx/script/classes/script_filesystem.h"
#include "korvelx/script/interpreter.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class KilledScriptWriter : public kvl_test::ContextTest {};

std::vector<std::string> unfinished_below(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0)
            found.push_back(entry.path().string());
    }
    return found;
}

TEST_F(KilledScriptWriter, FileIsOldOrNewAndTheNextStartSweeps) {
    write_context(R"(<game_name short_name="Tanks"/><script base="data"/>)");
    const size_t size = 4u << 20;
    const std::string first(size, 'a'), second(size, 'b');
    folder.write("userdata/Tanks/data/big.txt", first);

    std::mt19937 random(83);
    std::uniform_int_distribution<int> delay_us(0, 60000);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        make_context();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
                lua_State* L = interpreter.state();
                kvl::ScriptFileSystem files;
                files.push(L);
                lua_setfield(L, LUA_GLOBALSINDEX, "fs");
                kvl::script_test::run(L, R"(
                    local i = 1
                    while true do
                        local f = fs:open("data/big.txt", "w")
                        local piece = string.rep(i % 2 == 0 and "a" or "b", 65536)
                        for k = 1, 64 do f:write(piece) end
                        f:close()
                        i = i + 1
                    end
                )");
            } catch (...) {
            }
            _exit(3);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the script stopped by itself";

        const std::string bytes = folder.read("userdata/Tanks/data/big.txt");
        EXPECT_TRUE(bytes == first || bytes == second) << bytes.size();
        // The next start sweeps what the killed game left unfinished.
        context.reset();
        make_context();
        EXPECT_EQ(unfinished_below(folder / "userdata"), std::vector<std::string>{});
        context.reset();
    }
}

} // namespace
