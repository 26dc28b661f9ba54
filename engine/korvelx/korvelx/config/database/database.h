#pragma once
// Database: the project database, a catalogue of typed entries in a folder
// seen through a FileSystem: "info.xml" declares the properties and their
// priority, "index.xml" lists the committed entries, "local.xml" the changes
// made since, and each entry names one file below the folder.
//
// Lookups never fail: a missing entry is the invalid entry. A writeable
// database takes edits and records them as local changes; a read-only one
// refuses every change with a failed check on "!_readonly".
//
// No lock: one thread at a time builds, changes and reads a database.
#include "korvelx/collections/idstring.h"
#include "korvelx/config/database/database_entry.h"
#include "korvelx/config/database/database_key.h"
#include "korvelx/config/database/entry_set.h"
#include "korvelx/config/database/local_change.h"
#include "korvelx/config/keyvaluepairs.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/files/archive.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kvl {

class FileSystem;
class Node;
class ScriptFile;

class Database : public ScriptReference<Database> {
public:
    static constexpr uint32_t TYPE_ID = 0xE307DB07;
    static constexpr const char* TYPE_NAME = "Database";
    static void register_script_methods(script::ClassBinding<Database>& binding);

    using LocalChange = DatabaseLocalChange;
    using Key = DatabaseKey;
    using KeyLess = DatabaseKeyLess;
    using EntrySet = DatabaseEntrySet;
    using Properties = KeyValuePairs;
    using KeyIndex = std::set<Key, KeyLess>;
    using LocalChanges = std::vector<LocalChange>;

    // Told after a load, and after every add or remove recorded without "silent".
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void database_changed(Database& database) = 0;
    };

    // A writeable, empty database over files (not owned) with root as its folder.
    Database(bool use_metadata, FileSystem* files, const std::string& root);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() override;

    // Empties name, entries, key index, info data, local changes and the
    // property order; keeps the read-only flag, the file system, the root,
    // the globals, the observers and the key order.
    void clear();

    bool readonly() const { return _readonly; }
    void set_readonly(bool readonly) { _readonly = readonly; }
    bool use_metadata() const { return _use_metadata; }
    FileSystem& file_system() const { return *_files; }
    const std::string& root() const { return _root; }
    idstring name() const { return _name; }

    // Replaces the value of a global already set, else appends it.
    void set_global(idstring property, idstring value);
    const Properties& globals() const { return _globals; }

    // The resolution order in force: the key order's property list.
    const std::vector<idstring>& property_order() const { return _key_order; }
    const std::map<idstring, std::set<idstring>>& declared_properties() const { return _declared_properties; }
    const std::set<idstring>& default_used_properties() const { return _default_used_properties; }
    const std::map<idstring, std::set<idstring>>& used_properties() const { return _used_properties; }

    const std::vector<DatabaseEntry>& entries() const { return _entries; }
    const KeyIndex& key_index() const { return _key_index; }
    const LocalChanges& local_changes() const { return _local_changes; }

    void add_observer(Observer* observer) { _observers.insert(observer); }
    void remove_observer(Observer* observer) { _observers.erase(observer); }
    void notify_changed();

    // --- Lookup (entry_lookup.cpp)
    // The best variant of type and name for the query's properties, or the
    // invalid entry. The reference lives until the entry array next grows.
    const DatabaseEntry& find(idstring type, idstring name, const Properties& properties) const;
    // find with the globals as the query's properties.
    const DatabaseEntry& lookup(idstring type, idstring name) const;
    // Whether the key index holds exactly this key.
    bool contains(idstring type, idstring name, const Properties& properties) const;
    // Appends the entries of a type in key order; unique: each name's best
    // variant for the globals, once.
    void find_entries(idstring type, std::vector<const DatabaseEntry*>& out, bool unique) const;

    // --- Entry files (entry_files.cpp)
    // The file name for a new entry; long names are cut to 42 characters
    // with a three-digit counter that picks a file not there yet.
    std::string new_entry_path(idstring type, idstring name, const Properties& properties,
                               idstring extension) const;
    // The entry's file; an unopened archive for the invalid entry. A mode
    // other than "r" records a MODIFY. A file written anew ("w") is written
    // whole and changes only when the archive is closed.
    Archive open_file(const DatabaseEntry& entry, const std::string& mode);
    bool entry_file_exists(const DatabaseEntry& entry);
    void read_entry_node(const DatabaseEntry& entry, Node& node);
    // A new node read from the entry's file.
    std::unique_ptr<Node> load_node(const DatabaseEntry& entry);
    void save_node(const Node& node, const DatabaseEntry& entry);
    // Reads the main database's entry of that type and name into node; fails when there is none.
    static void entry(idstring type, idstring name, Node& node);
    // The script-facing open: a new script file over root, "/" and the file
    // name (slashes kept) through this database's file system, after the
    // read-only check and, for a mode other than "r", the MODIFY record.
    // Scripts own the file.
    ScriptFile* open(const DatabaseEntry& entry, const std::string& mode);

    // --- Edits (database_edits.cpp)
    // The internal add: create makes the entry's folders and records an ADD
    // (and tells the observers unless silent).
    const DatabaseEntry& add(const DatabaseEntry& entry, bool create, bool silent);
    const DatabaseEntry& add_entry(const DatabaseEntry& entry) { return add(entry, true, false); }
    const DatabaseEntry& create_entry(idstring type, idstring name, const Properties& properties, idstring extension);
    void remove(idstring type, idstring name, const Properties& properties, bool record, bool silent);
    void remove_entry(idstring type, idstring name, const Properties& properties) {
        remove(type, name, properties, true, false);
    }
    // Copies the file to a new entry made by the new-entry rule; the old file stays.
    const DatabaseEntry& rename(const DatabaseEntry& entry, idstring type, idstring name,
                                const Properties& properties);
    // Appends the change under the merge rules that keep the list short.
    void record_local_change(const LocalChange& change);

    // --- Files (database_files.cpp)
    // Clears and reloads from the three files; false when "index.xml" or
    // "info.xml" is missing. Changes outside a non-empty selection are
    // listed but not applied.
    bool load(const EntrySet& selection = EntrySet());
    void read_info(Archive& stream);
    void read_index();
    void read_local_changes(const EntrySet& selection);
    // Writes "index.xml" when asked (then drops the selected local changes)
    // and always "local.xml".
    void save(bool write_index, const EntrySet& selection = EntrySet());

    // --- Binary form and merge (database_binary.cpp, database_merge.cpp)
    // A read-only database with an empty root holding first's entries, then
    // those of second that first lacks.
    Database(bool use_metadata, FileSystem* files, const Database& first, const Database& second);
    // Writes the entries of the key index, in text order, with their string table.
    void save_binary(Archive& archive) const;
    // The info file, then the binary index. Called once on a fresh database.
    void load_binary(Archive& info, Archive& index);
    // Appends the entries of a binary index; a damaged index fails naming
    // the file and leaves the database as it was.
    void read_binary_index(Archive& archive);
    // Copies into this read-only database every entry of other whose key it
    // lacks, each with other's root as its directory.
    void merge(const Database& other);

    // --- Version control (database_commit.cpp, database_revert.cpp)
    // Commits the selected local changes (all for an empty selection) through
    // the VersionControlSystem, serialised by a repository lock on
    // "index.xml". Gives "SUCCESS", "LOCKED" (lock not obtained), "FATAL"
    // (applying or committing failed; "index.xml" and "local.xml" restored)
    // or "UNKNOWN" (another step failed; nothing restored).
    std::string commit(const std::string& message, const EntrySet& selection = EntrySet());
    // Drops the selected local changes, reverting the files of MODIFY
    // changes; false when that fails.
    bool revert(const EntrySet& selection = EntrySet());
    // How the commit waits between attempts at the repository lock (a sleep
    // by default); an empty function restores the default.
    using LockWait = std::function<void(int milliseconds)>;
    static void set_lock_wait(LockWait wait);

private:
    std::string database_path(const std::string& relative) const;
    std::string read_text(const std::string& path);
    void write_text(const std::string& path, const std::string& text);
    void make_entry_folders(const DatabaseEntry& entry);
    const DatabaseEntry* exact(idstring type, idstring name, const Properties& properties) const;

    bool _use_metadata;
    LocalChanges _local_changes;
    std::vector<idstring> _property_order;
    std::vector<DatabaseEntry> _entries;
    KeyIndex _key_index;
    // The key order's property list, kept beside it: key_comp() hands out copies.
    std::vector<idstring> _key_order;
    FileSystem* _files;
    std::string _root;
    Properties _globals;
    idstring _name;
    std::map<idstring, std::set<idstring>> _declared_properties;
    std::set<idstring> _default_used_properties;
    std::map<idstring, std::set<idstring>> _used_properties;
    bool _readonly = false;
    std::set<Observer*> _observers;
};

} // namespace kvl
