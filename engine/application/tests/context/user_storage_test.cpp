// The user storage folder and the shared list of user storages.
#include "context/user_storage.h"

#include "../application/scoped_environment.h"

#include "../../../korvelx/tests/files/temp_folder.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "platform/files/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

class UserStorage : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("HOME", folder / "home");
        env.set("XDG_DATA_HOME", folder / "data");
        env.set("XDG_DATA_DIRS", folder / "missing" + ":" + folder / "shared");
        folder.make_dir("shared");
    }

    std::string list_folder() const { return folder / "shared/Tanks/"; }
    std::set<std::string> list_files() const {
        std::set<std::string> names;
        if (fs::exists(list_folder()))
            for (const auto& entry : fs::directory_iterator(list_folder()))
                names.insert(entry.path().filename().string());
        return names;
    }

    kvl_test::TempFolder folder;
    kvl_test::ScopedEnvironment env;
};

// The list's form of a path: "\" separators, no trailing one, UTF-16LE.
std::string record_of(const std::string& path) {
    std::string bytes;
    for (char c : path.substr(0, path.size() - (path.back() == '/' ? 1 : 0))) {
        bytes.push_back(c == '/' ? '\\' : c);
        bytes.push_back('\0');
    }
    return bytes;
}

TEST_F(UserStorage, LocalStorageIsCreatedUnderTheUserDataFolder) {
    const std::string storage = make_local_user_storage("Tanks");
    EXPECT_EQ(storage, folder / "data/Tanks");
    EXPECT_TRUE(fs::is_directory(storage));
    EXPECT_EQ(make_local_user_storage("Tanks"), storage);
}

TEST_F(UserStorage, UncreatableFolderThrows) {
    folder.write("data", "a file where the folder should be");
    try {
        make_local_user_storage("Tanks");
        FAIL() << "no exception";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_EQ(std::string(error.what()),
                  "[AppEnv] Cannot create directory " + folder / "data/Tanks" + " in the user storage.");
    }
    folder.write("shared/Tanks", "a file where the list should be");
    EXPECT_THROW(add_to_user_storage_list("Tanks", "/home/a/Tanks"), kvl::ErrorWithCStack);
}

TEST_F(UserStorage, EachStorageIsListedOnce) {
    add_to_user_storage_list("Tanks", "/home/a/.local/share/Tanks");
    EXPECT_EQ(list_files(), (std::set<std::string>{"0"}));
    EXPECT_EQ(folder.read("shared/Tanks/0"), record_of("/home/a/.local/share/Tanks"));

    // A second run finds its record; a second user adds the next number.
    add_to_user_storage_list("Tanks", "/home/a/.local/share/Tanks/");
    EXPECT_EQ(list_files(), (std::set<std::string>{"0"}));
    add_to_user_storage_list("Tanks", "\\home\\b\\.local\\share\\Tanks");
    EXPECT_EQ(list_files(), (std::set<std::string>{"0", "1"}));
    EXPECT_EQ(folder.read("shared/Tanks/1"), record_of("/home/b/.local/share/Tanks"));
}

TEST_F(UserStorage, LongRecordMatchesOnTheNextRun) {
    const std::string path = "/home/" + std::string(200, 'x') + "/Tanks";
    add_to_user_storage_list("Tanks", path);
    add_to_user_storage_list("Tanks", path);
    add_to_user_storage_list("Tanks", path);
    EXPECT_EQ(list_files(), (std::set<std::string>{"0"}));
}

TEST_F(UserStorage, RecordThatOnlyStartsLikeThePathDoesNotMatch) {
    add_to_user_storage_list("Tanks", "/home/a/Tanks2");
    add_to_user_storage_list("Tanks", "/home/a/Tanks");
    EXPECT_EQ(list_files(), (std::set<std::string>{"0", "1"}));
}

TEST_F(UserStorage, NoWritableSharedFolderMeansNoList) {
    env.set("XDG_DATA_DIRS", folder / "missing");
    EXPECT_NO_THROW(add_to_user_storage_list("Tanks", "/home/a/Tanks"));
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_TRUE(list_files().empty());
}

} // namespace

namespace {

// The short name becomes a folder: anything that would make it more than
// one name is refused before a folder is made.
TEST_F(UserStorage, ShortNamesThatAreNotOneNameAreRefused) {
    for (const std::string& name : {std::string("../x"), std::string(".."), std::string("a/b"), std::string("a\\b"),
                                   std::string(""), std::string("x\ny"), std::string("x\x7f")}) {
        EXPECT_FALSE(is_safe_short_name(name)) << name;
        EXPECT_THROW(make_local_user_storage(name), kvl::ErrorWithCStack) << name;
        EXPECT_THROW(add_to_user_storage_list(name, "/home/a/Tanks"), kvl::ErrorWithCStack) << name;
    }
    EXPECT_FALSE(fs::exists(folder / "x"));
    EXPECT_FALSE(fs::exists(folder / "data"));
    for (const std::string& name : {std::string("Tanks"), std::string("Tanks 2.v1"), std::string("x..y")})
        EXPECT_EQ(is_safe_short_name(name), name != "x..y") << name;
}

// A record is written whole: a failed write or rename leaves no record, no
// temporary file, and a warning that names the record.
TEST_F(UserStorage, AFailedRecordLeavesNoTornFile) {
    for (const auto& [write, rename] : {std::pair{1, false}, std::pair{0, true}}) {
        kvl::LogCapture log;
        platform::set_whole_file_seam({"Tanks/0", write, rename});
        add_to_user_storage_list("Tanks", "/home/a/Tanks");
        platform::set_whole_file_seam({});
        EXPECT_EQ(list_files(), std::set<std::string>{});
        EXPECT_TRUE(log.contains("WRN", list_folder() + "0"));
    }
    add_to_user_storage_list("Tanks", "/home/a/Tanks");
    EXPECT_EQ(list_files(), (std::set<std::string>{"0"}));
}

} // namespace
