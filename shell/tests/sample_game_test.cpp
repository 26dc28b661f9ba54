// The data sampling digest through the real executable: a game calls
// Application:sample over a fixture tree (two bundles, an extra file, the
// program script and a localised tree with folders the walk skips), prints
// the digests and quits; the test compares them with a digest computed from
// the files on disk.
#include "executable_fixture.h"
#include "game_console.h"

#include "../../engine/application/tests/application/sample_reference.h"
#include "../../engine/korvelx/tests/layered/bundle_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;
namespace fs = std::filesystem;

// A program that samples with and without its own script, then quits.
const char* const sampling_game = R"lua(
function init()
    print("[digest] with program " .. Application:sample(1.0, "data/a.txt", true))
    print("[digest] again " .. Application:sample(1.0, "data/a.txt", true))
    print("[digest] true then false " .. Application:sample(1.0, "data/a.txt", true, false))
    print("[digest] without program " .. Application:sample(1.0, 7, "data/a.txt"))
    Application:quit()
end
function update() end
function render() end
)lua";

// The text after the prefix of the game's first INF line that begins with it.
std::string line_after(const GameConsole& console, const std::string& prefix) {
    for (const auto& line : console.lines())
        if ((line.channel == "INF" || line.channel == "^INF") && line.text.rfind(prefix, 0) == 0)
            return line.text.substr(prefix.size());
    return "<none>";
}

std::string sample_pattern(size_t size, int salt) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 13 + salt + i / 241) & 0xFF);
    return bytes;
}

TEST_F(Executable, SampleDigestsTheInstalledData) {
    kvl_test::BundleWriter quick(2);
    quick.file("data/bundled/units.xml", sample_pattern(1200, 1));
    quick.file("data/bundled/small.txt", "small");
    fs::create_directories(game / "bundles");
    quick.write_to((game / "bundles/quick.bundle").string());
    kvl_test::BundleWriter patch(1);
    patch.file("data/bundled/fix.txt", sample_pattern(40, 2));
    patch.write_to((game / "bundles/patch.bundle").string());
    for (const char* folder : {"data", "local/en/strings", "local/sound", "local/en/soundtrack"})
        fs::create_directories(game / folder);
    write_game_file("data/a.txt", sample_pattern(700, 3));
    write_game_file("local/en/strings/menu.txt", sample_pattern(600, 4)); // skipped
    write_game_file("local/sound/voice.ogg", sample_pattern(1500, 5));   // one level down: walked
    write_game_file("local/en/soundtrack/theme.ogg", sample_pattern(3000, 6));
    write_game_file("local/en/credits.txt", sample_pattern(300, 7));
    write_main(sampling_game);

    const auto run_game = [&](const std::string& name) {
        const GameProcess run = start(game_arguments(), name);
        GameConsole console;
        connect(console);
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run);
        return std::array<std::string, 4>{line_after(console, "[digest] with program "),
                                          line_after(console, "[digest] again "),
                                          line_after(console, "[digest] true then false "),
                                          line_after(console, "[digest] without program ")};
    };
    const auto first = run_game("first");
    // The program script the game ran is its compiled twin.
    const std::string program = "compiled/win32/data/lib/main.luc";
    ASSERT_TRUE(fs::exists(game / program));

    kvl_test::SampleReferenceBuilder reference(game);
    const kvl_test::SampleReference with_program = reference.digest(1.0f, {"data/a.txt", program});
    EXPECT_EQ(first[0], with_program.digest);
    EXPECT_EQ(first[1], first[0]);
    EXPECT_EQ(first[2], reference.digest(1.0f, {"data/a.txt"}).digest);
    EXPECT_EQ(first[3], first[2]);
    EXPECT_NE(first[2], first[0]);

    // The same data gives the same digests in another run.
    EXPECT_EQ(run_game("second"), first);

    // A byte of "data/a.txt" outside its block changes nothing; one inside does.
    const auto block = std::find_if(with_program.blocks.begin(), with_program.blocks.end(),
                                    [](const kvl_test::SampledBlock& b) { return b.path == "data/a.txt"; });
    ASSERT_NE(block, with_program.blocks.end());
    ASSERT_EQ(block->length, 512u);
    std::string bytes = read_file(game / "data/a.txt");
    const size_t outside = block->offset == 0 ? bytes.size() - 1 : 0;
    bytes[outside] ^= 0x40;
    write_game_file("data/a.txt", bytes);
    EXPECT_EQ(run_game("outside")[0], first[0]);

    bytes[block->offset + 100] ^= 0x40;
    write_game_file("data/a.txt", bytes);
    const auto inside = run_game("inside");
    EXPECT_NE(inside[0], first[0]);
    EXPECT_EQ(inside[0], reference.digest(1.0f, {"data/a.txt", program}).digest);
}

} // namespace
