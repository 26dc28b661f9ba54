#include "korvelx/config/database/database.h"

#include "korvelx/config/database/entry_properties.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/files/whole_file.h"

namespace kvl {

Database::Database(bool use_metadata, FileSystem* files, const std::string& root)
    : _use_metadata(use_metadata), _files(files), _root(root) {}

Database::~Database() = default;

void Database::clear() {
    _name = idstring();
    _entries.clear();
    _key_index.clear();
    _declared_properties.clear();
    _default_used_properties.clear();
    _used_properties.clear();
    _local_changes.clear();
    _property_order.clear();
}

void Database::set_global(idstring property, idstring value) { set_property(_globals, property, value); }

void Database::notify_changed() {
    // A copy: an observer may detach itself while being told.
    const std::set<Observer*> observers = _observers;
    for (Observer* observer : observers)
        observer->database_changed(*this);
}

std::string Database::database_path(const std::string& relative) const {
    // An empty root (the main database) names files from the top of the file
    // system; a leading "/" would make the path absolute here.
    return _root.empty() ? relative : _root + "/" + relative;
}

std::string Database::read_text(const std::string& path) {
    Archive archive = _files->open(path, "r", "", 0);
    KVL_CHECK_MSG(is_valid_archive(archive), "Database: unable to open " + path);
    return read_rest(archive);
}

void Database::write_text(const std::string& path, const std::string& text) {
    write_whole_file(*_files, path, text);
}

} // namespace kvl
