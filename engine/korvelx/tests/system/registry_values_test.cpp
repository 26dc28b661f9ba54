#include "korvelx/utility/system/registry_values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

using kvl::RegistryRoot;

// Points the store at a fresh folder of this test and restores the environment after.
class RegistryValues : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        _folder = std::filesystem::path(::testing::TempDir()) /
                  ("kvl_registry_values_" + std::string(info->name()) + "_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(_folder);
        std::filesystem::create_directories(_folder);
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            _old = old;
            _had_old = true;
        }
        setenv("XDG_CONFIG_HOME", _folder.c_str(), 1);
    }
    void TearDown() override {
        if (_had_old) {
            setenv("XDG_CONFIG_HOME", _old.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        std::filesystem::remove_all(_folder);
    }

    std::filesystem::path _folder;
    std::string _old;
    bool _had_old = false;
};

TEST_F(RegistryValues, WrittenValueReadsBackAndSetsFound) {
    ASSERT_TRUE(kvl::write_registry_value(RegistryRoot::current_user, "Software\\Korvel\\Game", "Language", "english"));
    bool found = false;
    EXPECT_EQ(kvl::read_registry_value(RegistryRoot::current_user, "Software\\Korvel\\Game", "Language", "none", &found),
              "english");
    EXPECT_TRUE(found);

    ASSERT_TRUE(kvl::write_registry_value(RegistryRoot::current_user, "Software\\Korvel\\Game", "Language", "german"));
    EXPECT_EQ(kvl::read_registry_value(RegistryRoot::current_user, "Software\\Korvel\\Game", "Language", "none"),
              "german");
}

TEST_F(RegistryValues, MissingKeyOrValueGivesDefault) {
    ASSERT_TRUE(kvl::write_registry_value(RegistryRoot::current_user, "Software\\Korvel", "Present", "1"));
    struct Case {
        RegistryRoot root;
        const char* key;
        const char* name;
    };
    for (const Case& c : {Case{RegistryRoot::current_user, "Software\\Other", "Present"},
                          Case{RegistryRoot::current_user, "Software\\Korvel", "Absent"},
                          Case{RegistryRoot::local_machine, "Software\\Korvel", "Present"}}) {
        bool found = true;
        EXPECT_EQ(kvl::read_registry_value(c.root, c.key, c.name, "fallback", &found), "fallback") << c.key << c.name;
        EXPECT_FALSE(found);
    }
}

TEST_F(RegistryValues, SlashesAndBackslashesReachTheSameKey) {
    ASSERT_TRUE(kvl::write_registry_value(RegistryRoot::current_user, "Software/Korvel/Game", "Path", "c:\\games"));
    for (const char* key : {"Software\\Korvel\\Game", "Software/Korvel/Game", "software/KORVEL\\game"}) {
        EXPECT_EQ(kvl::read_registry_value(RegistryRoot::current_user, key, "Path", ""), "c:\\games") << key;
    }
}

TEST_F(RegistryValues, ValueIsCutToTheBufferAndAtItsFirstZero) {
    struct Case {
        std::string written;
        std::string expected;
    };
    const std::string long_text(3000, 'x');
    for (const Case& c : {Case{std::string(2047, 'a'), std::string(2047, 'a')},
                          Case{std::string(2048, 'b'), std::string(2047, 'b')},
                          Case{long_text, long_text.substr(0, 2047)},
                          Case{std::string("ab\0cd", 5), "ab"},
                          Case{"", ""}}) {
        ASSERT_TRUE(kvl::write_registry_value(RegistryRoot::current_user, "Software\\Korvel", "Value", c.written));
        bool found = false;
        EXPECT_EQ(kvl::read_registry_value(RegistryRoot::current_user, "Software\\Korvel", "Value", "default", &found),
                  c.expected)
            << "written " << c.written.size() << " bytes";
        EXPECT_TRUE(found);
    }
}

} // namespace
