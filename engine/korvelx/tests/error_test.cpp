#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(ErrorWithCStack, CheckTextNamesFileLineExpressionAndMessage) {
    try {
        const int answer = 41;
        KVL_CHECK_MSG(answer == 42, "wrong answer");
        FAIL();
    } catch (const kvl::ErrorWithCStack& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("tests/error_test.cpp:", 0), 0u) << text;
        EXPECT_NE(text.find(" answer == 42 wrong answer"), std::string::npos) << text;
    }
}

TEST(ErrorWithCStack, EmptyMessageEndsWithSpace) {
    EXPECT_EQ(kvl::check_failure_text("utility/vtune", 7, "this", ""), "utility/vtune:7 this ");
}

TEST(ErrorWithCStack, LoggedSourceNamesDropTheUtilityTopicFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"utility/xml/xml_reader.cpp", "utility/xml_reader.cpp"},
        {"utility/log.cpp", "utility/log.cpp"},
        {"script/values/vector3.cpp", "script/values/vector3.cpp"},
        {"tests/error_test.cpp", "tests/error_test.cpp"},
    };
    for (const auto& [file, logged] : cases)
        EXPECT_EQ(kvl::logged_source_path(file), logged) << file;
    EXPECT_EQ(kvl::check_failure_text("utility/files/path.cpp", 3, "ok", "m"), "utility/path.cpp:3 ok m");
}

TEST(OOMException, CarriesTextAndRequestedSize) {
    try {
        throw kvl::OOMException(100);
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_STREQ(e.what(), "Out of main memory");
        EXPECT_EQ(dynamic_cast<const kvl::OOMException&>(e).requested_bytes(), 100u);
    }
}

struct NoisyStatic {
    ~NoisyStatic() { fputs("static destructor ran", stderr); }
};

TEST(ExitApplicationDeathTest, MinusOneEndsWith255WithoutStaticDestructors) {
    EXPECT_EXIT(
        {
            static NoisyStatic noisy;
            (void)noisy;
            kvl::exit_application(-1);
        },
        ::testing::ExitedWithCode(255), "^$");
    EXPECT_EXIT(kvl::exit_application(3), ::testing::ExitedWithCode(3), "^$");
}

} // namespace
