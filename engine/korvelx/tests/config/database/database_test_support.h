#pragma once
// Helpers for the project database tests: a private copy of a fixture
// database, a test custom-data class and compact views of written files.
#include "korvelx/config/database/database.h"
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/layered/priority_filesystem.h"

#include "../../error_of.h"
#include "../../files/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvl_test {

// Custom data that keeps the "metadata" elements of an entry as "key=value" texts.
class TestMetadata : public kvl::EntryCustomData {
public:
    std::vector<std::string> items;
    static inline int destroyed = 0;

    TestMetadata() = default;
    TestMetadata(const TestMetadata&) = default;
    ~TestMetadata() override { ++destroyed; }

    std::unique_ptr<kvl::EntryCustomData> clone() const override { return std::make_unique<TestMetadata>(*this); }
    void load_xml(const kvl::Node& element) override {
        if (element.name() == kvl::idstring("metadata"))
            items.push_back(element.parameter(kvl::idstring("key")) + "=" + element.parameter(kvl::idstring("value")));
    }
    void collect_strings(kvl::StringTable&) const override {}
    void save(kvl::Archive&, kvl::StringTable&) const override {}
    void load(kvl::Archive&, kvl::StringTable&) override {}
};

inline void register_test_metadata() {
    kvl::DatabaseEntry::register_custom_data(kvl::idstring("texture"), [] { return std::make_unique<TestMetadata>(); });
}

inline const TestMetadata* metadata_of(const kvl::DatabaseEntry& entry) {
    return dynamic_cast<const TestMetadata*>(entry.custom_data());
}

inline kvl::KeyValuePairs props(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    kvl::KeyValuePairs out;
    for (const auto& [key, value] : pairs)
        out.add(kvl::idstring(key), kvl::idstring(value));
    return out;
}

// A copy of a fixture database folder in a fresh temporary folder, opened
// as the database "project" through a file-system stack over a disk file
// system rooted there (the stack answers a missing file with no archive).
// The root's name and ":", then " OPERATION path;" per change of a
// "local.xml" text.
inline std::string local_xml(const std::string& text) {
    kvl::Node root;
    kvl::parse_xml_into(root, text);
    std::string out = root.name().to_string() + ":";
    for (const kvl::Node& op : root.children())
        out += " " + op.parameter(kvl::idstring("operation")) + " " + op.child(0).parameter(kvl::idstring("path")) + ";";
    return out;
}

// "OPERATION path;" per local change of the database.
inline std::string changes(const kvl::Database& db) {
    std::string out;
    for (const kvl::Database::LocalChange& change : db.local_changes())
        out += std::string(kvl::local_change_operation_name(change.operation)) + " " + change.entry.file_name() + ";";
    return out;
}

class DatabaseCopy {
public:
    explicit DatabaseCopy(const std::string& fixture = "project") {
        std::filesystem::copy(std::string(KVL_TEST_DATA_DIR) + "/database/" + fixture, folder / "project",
                              std::filesystem::copy_options::recursive);
        disk = std::make_unique<kvl::DiskFileSystem>(folder.path());
        files = std::make_unique<kvl::PriorityFileSystem>();
        files->mount("", disk.get(), 0, false, false);
        files->mount("", disk.get(), 0, true, false);
        database = std::make_unique<kvl::Database>(false, files.get(), "project");
    }

    kvl::Database& db() { return *database; }
    std::string read(const std::string& relative) const { return folder.read("project/" + relative); }
    void write(const std::string& relative, const std::string& text) const { folder.write("project/" + relative, text); }
    bool exists(const std::string& relative) const {
        return std::filesystem::exists(std::filesystem::path(folder.path()) / "project" / relative);
    }

    std::string local_xml() const { return kvl_test::local_xml(read("local.xml")); }

    TempFolder folder;
    std::unique_ptr<kvl::DiskFileSystem> disk;
    std::unique_ptr<kvl::PriorityFileSystem> files;
    std::unique_ptr<kvl::Database> database;
};

} // namespace kvl_test
