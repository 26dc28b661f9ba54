#include "korvelx/utility/crash/stack_walker.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> rows_of(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);)
        rows.push_back(row);
    return rows;
}

__attribute__((noinline)) std::string walk_from_here(int frames_to_skip, int frame_limit) {
    kvl::StackWalker walker(kvl::StackWalker::OptionsAll, nullptr);
    EXPECT_TRUE(walker.show_callstack(frames_to_skip, frame_limit, nullptr));
    std::string text = walker.callstack_text();
    asm volatile("" ::: "memory"); // keep this frame out of tail-call reach
    return text;
}

TEST(StackWalker, NamesFunctionFileAndLineOfEachFrame) {
    const std::vector<std::string> rows = rows_of(walk_from_here(0, 32));
    ASSERT_GE(rows.size(), 3u);
    // Frame 0 is the walker itself, frame 1 the function that asked.
    EXPECT_NE(rows[0].find("show_callstack"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("stack_walker.cpp"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("walk_from_here"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("stack_walker_test.cpp"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("(2"), std::string::npos) << "a line number in the 20s: " << rows[1];
}

TEST(StackWalker, SkipsTheFirstFrames) {
    const std::vector<std::string> rows = rows_of(walk_from_here(1, 32));
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows[0].find("walk_from_here"), std::string::npos) << rows[0];
}

template <int N>
__attribute__((noinline)) std::string descend() {
    std::string text = descend<N - 1>();
    asm volatile("" ::: "memory");
    return text;
}
template <>
__attribute__((noinline)) std::string descend<0>() {
    return walk_from_here(0, 32);
}

TEST(StackWalker, DeepStackEndsAfterFrameLimitPlusOne) {
    const std::vector<std::string> rows = rows_of(descend<40>());
    EXPECT_EQ(rows.size(), 34u);
    EXPECT_NE(rows.back().find("descend"), std::string::npos) << rows.back();
}

// Formats entries given by the test, as a walk would hand them over.
class RowWriter : public kvl::StackWalker {
public:
    RowWriter() : StackWalker(OptionsAll, nullptr) {}
    std::string row(CallstackEntry entry, CallstackEntryType type = nextEntry) {
        on_callstack_entry(type, entry);
        return callstack_text();
    }
};

TEST(StackWalker, RowColumnsAndFallbacks) {
    kvl::StackWalker::CallstackEntry entry;
    entry.offset = 0x1234;
    entry.undecorated_full_name = "kvl::Heap::allocate(unsigned int)";
    entry.line_file_name = "/src/engine/korvelx/korvelx/utility/a_very_long_source_file_name_indeed.cpp";
    entry.line_number = 42;
    EXPECT_EQ(RowWriter().row(entry), "a_very_long_source_file_name_i  (42)      "
                                      "kvl::Heap::allocate(unsigned int)                   \n");

    // Without line information: the module and "???"; without names: "???".
    kvl::StackWalker::CallstackEntry bare;
    bare.offset = 0x1234;
    bare.module_name = "libc.so.6";
    EXPECT_EQ(RowWriter().row(bare), std::string(21, ' ') + "libc.so.6  (\?\?\?)     ???" + std::string(47, ' ') + "  \n");

    kvl::StackWalker::CallstackEntry trailing = entry;
    trailing.line_file_name = "C:\\src\\";
    trailing.line_number = 1234567;
    EXPECT_EQ(RowWriter().row(trailing).substr(0, 42), std::string(27, ' ') + "???  (123456   ");

    // The last entry and a zero program counter write nothing.
    EXPECT_EQ(RowWriter().row(entry, kvl::StackWalker::lastEntry), "");
    entry.offset = 0;
    EXPECT_EQ(RowWriter().row(entry), "");
}

} // namespace
