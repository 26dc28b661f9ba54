#include "libraries_test_support.h"

namespace {

class Utf8Library : public ::testing::Test, protected kvl::libraries_test::ScriptLibraries {};

TEST_F(Utf8Library, Cases) { run_cases("utf8_cases.lua"); }

// Engine code calls scripts unprotected: a malformed text reaches the caller
// as an exception carrying the decoder's text.
TEST_F(Utf8Library, MalformedTextReachesTheCaller) {
    try {
        kvl::script_test::run(L, "utf8.len('x\\255')");
        FAIL() << "no error";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("Archive not utf-8 encoded "), std::string::npos) << error.what();
    }
}

} // namespace
