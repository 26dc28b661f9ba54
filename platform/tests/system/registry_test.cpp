#include "platform/system/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;

// Each test gets its own configuration folder through XDG_CONFIG_HOME.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        _root = fs::path(::testing::TempDir()) /
                ("kvl_registry_" + std::string(info->name()) + "_" + std::to_string(getpid()));
        fs::remove_all(_root);
        fs::create_directories(_root);
        save("XDG_CONFIG_HOME", _old_xdg);
        save("HOME", _old_home);
        setenv("XDG_CONFIG_HOME", (_root / "config").c_str(), 1);
    }
    void TearDown() override {
        restore("XDG_CONFIG_HOME", _old_xdg);
        restore("HOME", _old_home);
        fs::remove_all(_root);
    }

    static void save(const char* name, std::optional<std::string>& out) {
        if (const char* value = std::getenv(name)) {
            out = value;
        }
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    fs::path store_folder() const { return _root / "config" / "korvelx" / "registry"; }

    static std::optional<std::string> query(RegistryRoot root, std::string_view key, std::string_view name,
                                            std::size_t capacity = 4096) {
        std::vector<char> buffer(capacity);
        std::size_t length = 0;
        if (!platform::registry_query_value(root, key, name, buffer.data(), buffer.size(), length)) {
            return std::nullopt;
        }
        return std::string(buffer.data(), length);
    }

    // Every file below the test's folder, relative to it.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(_root)) {
            if (!entry.is_directory()) {
                names.insert(fs::relative(entry.path(), _root).string());
            }
        }
        return names;
    }

    fs::path _root;
    std::optional<std::string> _old_xdg;
    std::optional<std::string> _old_home;
};

TEST_F(Registry, FolderComesFromXdgConfigHomeElseHome) {
    EXPECT_EQ(platform::registry_folder(), store_folder().string());

    setenv("HOME", _root.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::registry_folder(), (_root / ".config/korvelx/registry").string());
    // A relative setting is not a valid XDG folder.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(platform::registry_folder(), (_root / ".config/korvelx/registry").string());
}

TEST_F(Registry, ValuesRoundTripWithoutRegardToCase) {
    ASSERT_TRUE(platform::registry_set_value(RegistryRoot::current_user, "Software\\Korvel", "Name", "first"));
    ASSERT_TRUE(platform::registry_set_value(RegistryRoot::current_user, "software\\KORVEL", "NAME", "second"));
    ASSERT_TRUE(platform::registry_set_value(RegistryRoot::local_machine, "Software\\Korvel", "Name", "machine"));
    const std::string odd("line\nbreak 12 3 4\n\0end", 21);
    ASSERT_TRUE(platform::registry_set_value(RegistryRoot::current_user, "Key with\nbreak", "5 5 5\n", odd));

    EXPECT_EQ(query(RegistryRoot::current_user, "SOFTWARE\\korvel", "name"), std::string("second\0", 7));
    EXPECT_EQ(query(RegistryRoot::local_machine, "Software\\Korvel", "Name"), std::string("machine\0", 8));
    EXPECT_EQ(query(RegistryRoot::current_user, "Key with\nbreak", "5 5 5\n"), odd + '\0');
    EXPECT_EQ(query(RegistryRoot::current_user, "Software", "Name"), std::nullopt);
    EXPECT_EQ(query(RegistryRoot::current_user, "Software\\Korvel", "Other"), std::nullopt);
}

TEST_F(Registry, LongValueIsCutToCapacity) {
    ASSERT_TRUE(platform::registry_set_value(RegistryRoot::current_user, "K", "V", "abcdef"));
    EXPECT_EQ(query(RegistryRoot::current_user, "K", "V", 4), "abcd");
    EXPECT_EQ(query(RegistryRoot::current_user, "K", "V", 7), std::string("abcdef\0", 7));
}

TEST_F(Registry, StoreIsPrivateAndLeavesNoTemporaryFiles) {
    ASSERT_TRUE(platform::registry_set_value(RegistryRoot::current_user, "Software\\Korvel", "Name", "a"));
    ASSERT_TRUE(platform::registry_set_value(RegistryRoot::current_user, "Software\\Korvel", "Name", "b"));

    struct stat info {};
    ASSERT_EQ(stat((store_folder() / "current_user.reg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    for (const fs::path& folder : {store_folder(), store_folder().parent_path()}) {
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    }
    EXPECT_EQ(files(), (std::set<std::string>{"config/korvelx/registry/current_user.reg",
                                              "config/korvelx/registry/current_user.reg.lock"}));
}

TEST_F(Registry, KeyPathsAndNamesNeverReachTheFileSystem) {
    const std::string outside = (_root / "escaped").string();
    for (const std::string& key : {std::string("..\\..\\..\\escaped"), outside, std::string("../../../escaped")}) {
        ASSERT_TRUE(platform::registry_set_value(RegistryRoot::current_user, key, "../../escaped", "x")) << key;
        EXPECT_EQ(query(RegistryRoot::current_user, key, "../../escaped"), std::string("x\0", 2)) << key;
    }
    EXPECT_EQ(files(), (std::set<std::string>{"config/korvelx/registry/current_user.reg",
                                              "config/korvelx/registry/current_user.reg.lock"}));
}

TEST_F(Registry, MalformedStoreReadsAsAbsentAndIsReplacedOnWrite) {
    const std::string header = "korvelx registry 1\n";
    for (const std::string& content :
         {std::string(), std::string("not a store"), header + "1 1 1\nabc", header + "1 1 5\nab",
          header + "99999999999 0 0\n", header + "1 1\nab\n", header + "x 1 1\nabc\n"}) {
        fs::create_directories(store_folder());
        std::ofstream(store_folder() / "current_user.reg", std::ios::binary | std::ios::trunc) << content;
        EXPECT_EQ(query(RegistryRoot::current_user, "a", "b"), std::nullopt) << content;

        std::string damaged;
        ASSERT_TRUE(platform::registry_set_value(RegistryRoot::current_user, "Key", "Name", "fresh", &damaged))
            << content;
        EXPECT_EQ(query(RegistryRoot::current_user, "Key", "Name"), std::string("fresh\0", 6)) << content;
        // The damaged store is kept aside whole, not dropped.
        EXPECT_EQ(damaged, (store_folder() / "current_user.reg").string()) << content;
        std::ifstream aside(store_folder() / "current_user.reg.damaged", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), content);
        fs::remove(store_folder() / "current_user.reg");
    }
}

TEST_F(Registry, ConcurrentWritersLoseNoValue) {
    constexpr int kThreads = 4;
    constexpr int kValuesPerThread = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kValuesPerThread; ++i) {
                const std::string name = std::to_string(t) + "_" + std::to_string(i);
                EXPECT_TRUE(platform::registry_set_value(RegistryRoot::current_user, "Shared", name, name));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kValuesPerThread; ++i) {
            const std::string name = std::to_string(t) + "_" + std::to_string(i);
            EXPECT_EQ(query(RegistryRoot::current_user, "Shared", name), name + '\0');
        }
    }
}

} // namespace
