// Entry files: the names of new entries' files and the operations that open,
// read and write entry files, with their read-only rules.
#include "korvelx/config/database/database.h"

#include "korvelx/config/database/entry_properties.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/script/classes/script_file.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/files/whole_file.h"

#include <cstdio>

namespace kvl {

namespace {

// File names of new entries stay within this many characters.
constexpr size_t max_new_file_name = 42;
// Long names keep this many characters besides the three-digit counter.
constexpr size_t kept_characters = max_new_file_name - 3;

std::string with_backslashes(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

} // namespace

std::string Database::new_entry_path(idstring type, idstring name, const Properties& properties,
                                     idstring extension) const {
    const std::string name_text = name.to_string();
    const std::string directory = name_text.empty() ? type.to_string() : type.to_string() + "/" + name_text[0];
    std::string stem = name_text + property_suffix(properties);
    std::string dotted = "." + extension.to_string();
    if (stem.size() + dotted.size() <= max_new_file_name)
        return directory + "/" + stem + dotted;

    if (dotted.size() > kept_characters)
        dotted.resize(kept_characters);
    stem.resize(kept_characters - dotted.size());
    for (int counter = 0; counter <= 999; ++counter) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03d", counter);
        const std::string candidate = directory + "/" + stem + digits + dotted;
        if (!_files->exists(database_path(candidate)))
            return candidate;
    }
    // Every counter is taken: refuse rather than reuse another entry's file.
    KVL_CHECK_MSG(false, "No free file name for " + directory + "/" + stem + dotted);
    return std::string();
}

Archive Database::open_file(const DatabaseEntry& entry, const std::string& mode) {
    const std::string& flags = mode;
    KVL_CHECK_MSG(!(_readonly && flags != "r"),
                  "Opening files with mode other than read not possible for read-only databases");
    if (!entry.valid())
        return Archive();
    const std::string file_name = entry.file_name();
    if (mode != "r")
        record_local_change(LocalChange(LocalChange::MODIFY, entry));
    const std::string path = with_backslashes(database_path(file_name));
    // A file written anew is written whole: it changes when the archive is closed.
    const bool anew = mode.find('w') != std::string::npos && mode.find('r') == std::string::npos &&
                      mode.find('a') == std::string::npos;
    return anew ? _files->open_whole(path) : _files->open(path, mode, "", 0);
}

bool Database::entry_file_exists(const DatabaseEntry& entry) { return is_valid_archive(open_file(entry, "r")); }

void Database::read_entry_node(const DatabaseEntry& entry, Node& node) {
    Archive archive = open_file(entry, "r");
    if (!is_valid_archive(archive))
        throw ErrorWithCStack("Failure opening entry " + entry.file_name() + " for reading node");
    parse_xml_into(node, read_rest(archive), archive.name());
}

std::unique_ptr<Node> Database::load_node(const DatabaseEntry& entry) {
    auto node = std::make_unique<Node>();
    read_entry_node(entry, *node);
    return node;
}

void Database::save_node(const Node& node, const DatabaseEntry& entry) {
    KVL_CHECK_MSG(!_readonly, "Save node not possible for read-only databases");
    if (!entry.valid())
        throw ErrorWithCStack("Failure opening entry " + entry.file_name() + " for saving node");
    record_local_change(LocalChange(LocalChange::MODIFY, entry));
    write_whole_file(*_files, with_backslashes(database_path(entry.file_name())), node.to_xml());
}

void Database::entry(idstring type, idstring name, Node& node) {
    const DatabaseEntry& entry = MainDatabase::find(type, name);
    KVL_CHECK_MSG(entry.valid(), "Entry " + name.to_string() + " of type " + type.to_string() + " doesn't exist");
    MainDatabase::instance()->read_entry_node(entry, node);
}

ScriptFile* Database::open(const DatabaseEntry& entry, const std::string& mode) {
    const std::string& flags = mode;
    KVL_CHECK_MSG(!(_readonly && flags != "r"),
                  "Opening files with mode other than read not possible for read-only databases");
    // The name first: an entry without one must not leave a change behind.
    const std::string path = database_path(entry.file_name());
    if (mode != "r")
        record_local_change(LocalChange(LocalChange::MODIFY, entry));
    return new ScriptFile(path, mode, *_files);
}

} // namespace kvl
