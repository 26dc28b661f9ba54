// Several read-only databases seen as one: the data compiler combines the
// game's database with the engine's, and the start-up folds further
// databases into the main one. The first database to bring a key wins.
#include "korvelx/config/database/database.h"

#include "korvelx/utility/error.h"

namespace kvl {

Database::Database(bool use_metadata, FileSystem* files, const Database& first, const Database& second)
    : Database(use_metadata, files, std::string()) {
    _readonly = true;
    clear();
    merge(first);
    merge(second);
}

void Database::merge(const Database& other) {
    const Database* const db = &other;
    KVL_CHECK_MSG(_readonly, "Merge only possible for read-only databases");

    // An empty table adopts the other's.
    if (_globals.empty())
        _globals = db->_globals;
    if (db != this) {
        if (_declared_properties.empty())
            _declared_properties = db->_declared_properties;
        if (_default_used_properties.empty())
            _default_used_properties = db->_default_used_properties;
        if (_used_properties.empty())
            _used_properties = db->_used_properties;
    }
    if (_property_order.empty()) {
        _property_order = db->_property_order;
        _key_order = _property_order;
        // Entries already here stay findable under the new order.
        KeyIndex reindexed{KeyLess(_key_order)};
        for (const Key& key : _key_index)
            reindexed.insert(key);
        _key_index = std::move(reindexed);
    }

    // Globals compare pair by pair, keys included: lists with other keys
    // simply differ.
    if (_globals.pairs() != db->_globals.pairs())
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "_globals == db->_globals",
                            "Merge between databases with differing globals");
    KVL_CHECK_MSG(_property_order == db->_property_order, "Merge between databases with differing property orders");

    if (_name.empty())
        _name = db->_name;
    else
        _name = idstring::from_string(_name.to_string() + "+" + db->_name.to_string());

    // A source without a root (an earlier merge) already names each entry's
    // folder in its directory: keep it, or the entry's file is lost.
    const idstring directory = idstring::from_string(db->_root);
    for (const Key& key : db->_key_index) {
        if (_key_index.count(key))
            continue;
        DatabaseEntry entry(db->_entries[key.position]);
        if (!directory.empty())
            entry.set_directory(directory);
        const auto position = static_cast<uint32_t>(_entries.size());
        _entries.push_back(std::move(entry));
        _key_index.insert(Key{key.type, key.name, key.properties, position});
    }
    _entries.shrink_to_fit();
}

} // namespace kvl
