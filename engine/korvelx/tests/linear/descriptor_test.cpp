#include "korvelx/utility/error.h"
#include "linear_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using kvl_test::LinearEnv;
using kvl_test::LinearWriter;
using kvl_test::RawDescriptor;

LinearWriter small_game() {
    LinearWriter w;
    const uint32_t a = w.add_file("data/", "a.xml", "alpha");
    const uint32_t b = w.add_file("data\\\\sub", "b.bin", "bravo!");
    const uint32_t c = w.add_file("", "c.txt", "charlie");
    w.add_directory("data\\", "sub");
    w.add_directory("", "data");
    w.add_linear_file("boot", {c, a});
    w.add_linear_file("level", {b, a});
    return w;
}

TEST(LinearDescriptor, TablesAreReadNormalisedAndSorted) {
    LinearEnv env;
    small_game().write(env.folder.path(), "game");
    auto& d = env.load();
    EXPECT_EQ(d._num_entries, 5u);
    EXPECT_EQ(d._num_linear_files, 2u);
    EXPECT_STREQ(d._linear_files[1]._name, "level");
    EXPECT_EQ(d._linear_files[1]._positions[1], 6u);
    ASSERT_NE(d.find_entry("data\\sub\\", "b.bin"), nullptr);
    EXPECT_EQ(d.find_entry("data\\sub\\", "b.bin")->_size, 6u);
    EXPECT_EQ(d.find_entry("data\\sub\\", "b.bin")->_home, 1u);
    EXPECT_EQ(d.find_entry("", "c.txt")->_home, 0u);
    EXPECT_EQ(d.find_entry("", "data")->_size, 0u);
    EXPECT_EQ(d.find_entry("data\\", "missing"), nullptr);
    for (uint32_t i = 1; i < d._num_dirs; ++i)
        EXPECT_LT(std::string(d._directory_names[i - 1]), std::string(d._directory_names[i]));
    EXPECT_EQ(d._loaded.size(), 2u);
    EXPECT_TRUE(env.log.contains("INF", "[LinearFile] The game.lhd descriptor contains 5 unique files"));
    EXPECT_TRUE(env.log.contains("INF", "[LinearFile] The descriptor contains 2 linear files"));
    EXPECT_TRUE(env.log.contains("INF", "[LinearFile] The descriptor contains 3 directories"));
    EXPECT_TRUE(env.log.contains("INF", "[LinearFile] Allocator memory: "));
}

TEST(LinearDescriptor, ManyNamesSortForBisection) {
    LinearEnv env;
    LinearWriter w;
    std::vector<uint32_t> members;
    for (int i = 0; i < 300; ++i)
        members.push_back(w.add_file("d\\", "f" + std::to_string((i * 7919) % 1000), "x"));
    w.add_linear_file("all", members);
    w.write(env.folder.path(), "game");
    auto& d = env.load();
    for (int i = 0; i < 300; ++i)
        EXPECT_NE(d.find_entry("d\\", ("f" + std::to_string((i * 7919) % 1000)).c_str()), nullptr) << i;
}

struct DamageCase {
    const char* label;
    std::function<void(RawDescriptor&)> damage;
    const char* expected; // part of the failure's text
};

// Descriptors are outside input: every damaged one fails with a clean error
// that names what is wrong, and where it comes from.
TEST(LinearDescriptor, DamagedDescriptorsFailCleanly) {
    const uint32_t big = 0x7FFFFFF0u;
    const std::vector<DamageCase> cases = {
        {"no entries", [](RawDescriptor& d) { d.entry_count = 0; }, "num_entries > 0"},
        {"no linear files", [](RawDescriptor& d) { d.linear_count = 0; }, "num_linear_files > 0"},
        {"no directories", [](RawDescriptor& d) { d.directory_count = 0; }, "num_dirs > 0"},
        {"entry directory text", [&](RawDescriptor& d) { d.entries[0].directory = big; }, "directory text index"},
        {"entry name text", [](RawDescriptor& d) { d.entries[1].name = 99; }, "file name text index 99"},
        {"home", [](RawDescriptor& d) { d.entries[2].home = 2; }, "home linear file index 2"},
        {"linear file name", [](RawDescriptor& d) { d.linear_files[0].name = 50; }, "linear file name text index"},
        {"linear file member", [](RawDescriptor& d) { d.linear_files[1].members[0] = 5; },
         "linear file member entry index 5"},
        {"directory text", [](RawDescriptor& d) { d.directories[0].directory = 77; }, "directory text index 77"},
        {"directory member", [](RawDescriptor& d) { d.directories[1].members[0] = 1000; },
         "directory member entry index 1000"},
        {"entry count", [&](RawDescriptor& d) { d.entry_count = big; }, "entry count"},
        {"linear file count", [&](RawDescriptor& d) { d.linear_count = big; }, "linear file count"},
        {"directory count", [&](RawDescriptor& d) { d.directory_count = big; }, "directory count"},
        {"member count", [&](RawDescriptor& d) { d.linear_files[0].members.resize(3, 0); }, "game.lhd"},
        {"string count", [&](RawDescriptor& d) { d.string_count = big; }, "game.lhd"},
        {"stream wraps", [](RawDescriptor& d) { d.linear_files[1].positions[1] = 0xFFFFFFFEu; },
         "stream position"},
    };
    for (const DamageCase& c : cases) {
        LinearEnv env;
        const LinearWriter w = small_game();
        w.write(env.folder.path(), "game");
        RawDescriptor raw = w.raw();
        c.damage(raw);
        env.folder.write("game.lhd", raw.serialise());
        std::string text = "no failure";
        try {
            env.load();
        } catch (const std::exception& error) {
            text = error.what();
        }
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.label << ": " << text;
        EXPECT_NE(text.find("game.lhd"), std::string::npos) << c.label << ": " << text;
    }
}

TEST(LinearDescriptor, TruncatedDescriptorsFailCleanly) {
    const LinearWriter w = small_game();
    const std::string bytes = w.raw().serialise();
    for (size_t keep = 0; keep < bytes.size(); keep += 7) {
        LinearEnv env;
        env.folder.write("game.lhd", bytes.substr(0, keep));
        EXPECT_ANY_THROW(env.load()) << keep;
    }
}

} // namespace
