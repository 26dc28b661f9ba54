#include "korvelx/utility/crash/error_report.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorReport, WithoutTheLibraryNothingIsSubmitted) {
    std::string messages = "left from before";
    EXPECT_FALSE(kvl::submit_error_report(u"/tmp/no-such-crashlog.txt", messages));
    EXPECT_EQ(messages, "Wer.dll is not available");
}

} // namespace
