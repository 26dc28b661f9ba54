// Adding, removing and renaming entries, and the local-change list with the
// merge rules that hold it to the fewest records.
#include "korvelx/config/database/database.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/filesystem.h"

#include <algorithm>

namespace kvl {

void Database::make_entry_folders(const DatabaseEntry& entry) {
    const std::string file_name = entry.file_name();
    const size_t last = file_name.find_last_of("/\\");
    // A bare file name lives in the root, which exists already.
    if (last == std::string::npos)
        return;
    const std::string directory = file_name.substr(0, last + 1);
    if (_files->exists(database_path(directory)))
        return;
    std::string made;
    size_t start = 0;
    while (start < directory.size()) {
        size_t end = directory.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = directory.size();
        if (end > start) {
            made += (made.empty() ? "" : "\\") + directory.substr(start, end - start);
            // A level that exists already is no error.
            _files->make_dir(database_path(made));
        }
        start = end + 1;
    }
}

const DatabaseEntry& Database::add(const DatabaseEntry& entry, bool create, bool silent) {
    KVL_CHECK_MSG(!_readonly, "Add only possible for writeable databases");
    // A copy first: entry may live in the array that the append moves.
    DatabaseEntry stored(entry);
    if (create)
        make_entry_folders(stored);

    const auto position = static_cast<uint32_t>(_entries.size());
    const auto [key, inserted] =
        _key_index.insert(Key{stored.type(), stored.name(), stored.properties(), position});
    if (!inserted)
        throw ErrorWithCStack("Unable to add duplicate entry " + stored.file_name());
    try {
        _entries.push_back(std::move(stored));
    } catch (...) {
        _key_index.erase(key);
        throw;
    }

    if (create) {
        record_local_change(LocalChange(LocalChange::ADD, _entries.back()));
        if (!silent)
            notify_changed();
    }
    return _entries.back();
}

const DatabaseEntry& Database::create_entry(idstring type, idstring name, const Properties& properties,
                                            idstring extension) {
    KVL_CHECK_MSG(!_readonly, "Add only possible for writeable databases");
    const std::string path = new_entry_path(type, name, properties, extension);
    return add_entry(DatabaseEntry(type, name, properties, extension, path));
}

void Database::remove(idstring type, idstring name, const Properties& properties, bool record, bool silent) {
    KVL_CHECK_MSG(!_readonly, "Remove only possible for writeable databases");
    const auto key = _key_index.find(Key{type, name, properties, 0});
    if (key == _key_index.end())
        throw ErrorWithCStack("Unable to remove non-existant entry " + type.to_string() + ", " + name.to_string() +
                              ", " + properties.to_string());
    if (record) {
        record_local_change(LocalChange(LocalChange::REMOVE, _entries[key->position]));
        if (!silent)
            notify_changed();
    }
    // The entry stays in the array, unreachable; its file is left alone.
    _key_index.erase(key);
}

const DatabaseEntry& Database::rename(const DatabaseEntry& entry, idstring type, idstring name,
                                      const Properties& properties) {
    KVL_CHECK_MSG(!_readonly, "Rename only possible for writeable databases");
    // A copy: entry may live in the array that create_entry grows.
    const DatabaseEntry old(entry);
    Archive source = open_file(old, "r");
    if (!is_valid_archive(source))
        throw ErrorWithCStack("Unable to open source when doing rename");

    const size_t position = _entries.size();
    create_entry(type, name, properties, old.extension());
    Archive destination = open_file(_entries[position], "w");
    if (!is_valid_archive(destination))
        throw ErrorWithCStack("Unable to open destination when doing rename");

    char buffer[64 * 1024];
    for (uint64_t left = source.size(); left > 0;) {
        const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(left, sizeof buffer));
        source.checked_read(buffer, chunk);
        destination.checked_write(buffer, chunk);
        left -= chunk;
    }
    destination.close();
    source.close();

    remove_entry(old.type(), old.name(), old.properties());
    return _entries[position];
}

void Database::record_local_change(const LocalChange& change) {
    KVL_CHECK_MSG(!_readonly, "Local changes only possible for writeable databases");
    const auto held = [&](LocalChange::Operation operation) {
        return std::find(_local_changes.begin(), _local_changes.end(), LocalChange(operation, change.entry));
    };
    switch (change.operation) {
    case LocalChange::ADD: {
        // Re-adding a removed entry with its old extension undoes the remove.
        const auto removed = held(LocalChange::REMOVE);
        if (removed != _local_changes.end() && removed->entry.extension() == change.entry.extension()) {
            _local_changes.erase(removed);
            return;
        }
        _local_changes.push_back(change);
        return;
    }
    case LocalChange::REMOVE:
        // Removing an entry added since the last commit leaves no trace of
        // it; but a committed file of the same entry removed before that add
        // (its extension differed) must still leave the repository.
        if (held(LocalChange::ADD) != _local_changes.end()) {
            std::erase_if(_local_changes, [&](const LocalChange& listed) {
                return listed.concerns(change.entry) && listed.operation != LocalChange::REMOVE;
            });
            return;
        }
        _local_changes.push_back(change);
        return;
    case LocalChange::MODIFY:
        if (held(LocalChange::MODIFY) == _local_changes.end())
            _local_changes.push_back(change);
        return;
    case LocalChange::SET_METADATA:
    case LocalChange::CLEAR_METADATA:
        for (LocalChange& listed : _local_changes) {
            if (listed.operation == change.operation && listed.key == change.key && listed.concerns(change.entry)) {
                listed = change;
                return;
            }
        }
        _local_changes.push_back(change);
        return;
    }
}

} // namespace kvl
