#include "korvelx/utility/console/debug_output.h"

#include "korvelx/utility/log.h"
#include "platform/crash/debugger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_texts;
void capture_output(const char* text) { g_texts.emplace_back(text); }

class DebugPrintf : public ::testing::Test {
protected:
    void SetUp() override {
        g_texts.clear();
        platform::set_debugger_output_sink(&capture_output);
    }
    void TearDown() override { platform::set_debugger_output_sink(nullptr); }
};

TEST_F(DebugPrintf, FormatsWithCLibraryRulesAndBypassesLogChannels) {
    kvl::LogCapture log;
    kvl::debug_printf("[Heap] %s grown by %u bytes to %.1f MB\n", "default", 1048576u, 2.5);
    EXPECT_EQ(g_texts, std::vector<std::string>{"[Heap] default grown by 1048576 bytes to 2.5 MB\n"});
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(DebugPrintf, LongTextIsCutTo1023Characters) {
    const std::string long_text(3000, 'q');
    kvl::debug_printf("%s!", long_text.c_str());
    ASSERT_EQ(g_texts.size(), 1u);
    EXPECT_EQ(g_texts[0], std::string(1023, 'q'));
}

} // namespace
