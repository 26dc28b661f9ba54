#pragma once
// DatabaseEntry: one entry of a project database: a type, a name and a set of
// properties naming one file in the database folder, with optional per-type
// custom data. The default-constructed entry is the invalid entry that
// lookups return when nothing matches.
//
// Entries inside a database are held by value; scripts only ever get heap
// copies marked script owned, which delete themselves once the script lets go.
#include "korvelx/collections/idstring.h"
#include "korvelx/config/database/entry_custom_data.h"
#include "korvelx/config/keyvaluepairs.h"
#include "korvelx/config/node.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl {

class DatabaseEntry : public ScriptReference<DatabaseEntry> {
public:
    static constexpr uint32_t TYPE_ID = 0xBA51A21F;
    static constexpr const char* TYPE_NAME = "DatabaseEntry";
    static void register_script_methods(script::ClassBinding<DatabaseEntry>& binding);

    using CustomData = EntryCustomData;
    using Properties = KeyValuePairs;

    // How file_name is built.
    enum StorageKind : uint8_t {
        STANDARD_LAYOUT = 0,      // type/name_suffix.ext
        INITIAL_LETTER_LAYOUT = 1, // type/n/name_suffix.ext
        EXPLICIT_PATH = 2,        // the path text
        NOT_SET = 3,              // the invalid entry
    };

    // The invalid entry.
    DatabaseEntry();
    // No custom data, empty directory; the storage kind follows from path.
    DatabaseEntry(idstring type, idstring name, const Properties& properties, idstring extension,
                  const std::string& path);
    // Clones the custom data; the copy is never script owned.
    DatabaseEntry(const DatabaseEntry& other);
    DatabaseEntry(DatabaseEntry&& other) noexcept;
    DatabaseEntry& operator=(const DatabaseEntry& other);
    DatabaseEntry& operator=(DatabaseEntry&& other) noexcept;
    ~DatabaseEntry() override;

    // The one program-wide invalid entry, made on first use and never destroyed.
    static const DatabaseEntry& invalid();

    idstring type() const { return _type; }
    idstring name() const { return _name; }
    idstring extension() const { return _extension; }
    idstring directory() const { return _directory; }
    const Properties& properties() const { return _properties; }
    StorageKind storage_kind() const { return _storage_kind; }
    bool script_owned() const { return _script_owned; }
    bool valid() const { return !_name.empty(); }

    void set_type(idstring type) { _type = type; }
    void set_name(idstring name) { _name = name; }
    void set_extension(idstring extension) { _extension = extension; }
    void set_directory(idstring directory) { _directory = directory; }
    // Replaces the value of a key already set, else appends.
    void set_property(idstring key, idstring value);
    bool has_property(idstring key) const;
    // The empty name when the entry lacks the key.
    idstring property(idstring key) const;

    CustomData* custom_data() const { return _custom_data.get(); }
    void set_custom_data(std::unique_ptr<CustomData> data) { _custom_data = std::move(data); }

    // Child elements of the entry's element other than "property", as read;
    // written back after the "property" children so that a save keeps them.
    const std::vector<Node>& extra_elements() const;

    // The file name relative to the database root: the directory and "/"
    // when there is a directory, then the layout of the storage kind.
    std::string file_name() const;
    // Kind 0 or 1 when path is that layout of this entry, else kind 2 with path kept.
    void set_path(const std::string& path);

    // A heap copy marked script owned; null when memory cannot be had.
    DatabaseEntry* new_script_copy() const;
    // Deletes the entry when, and only when, it is script owned.
    void on_script_release() override;
    // Each push makes a new userdata: script copies must not be kept alive by a cache.
    void push(lua_State* L) override { push_plain_userdata(L, class_index()); }

    // Fills the entry from an entry element of "index.xml" or "local.xml".
    void read_xml(const Node& element, const CustomDataRegistry& registry);
    // Fills element as an "entry" element.
    void write_xml(Node& element) const;

    // Binary form: adds every text that write_binary names (and those of the custom data).
    void collect_strings(StringTable& strings) const;
    void write_binary(Archive& archive, StringTable& strings) const;
    // Reads one entry record; fails on a string index beyond the table or a storage kind above 2.
    void read_binary(Archive& archive, StringTable& strings, const CustomDataRegistry& registry);

    // The program-wide custom-data registry.
    static CustomDataRegistry& custom_data_registry();
    // Registers or replaces the factory of a type in the program-wide registry.
    static void register_custom_data(idstring type, CustomDataFactory factory);

private:
    std::string layout(StorageKind kind) const;

    idstring _type;
    idstring _name;
    idstring _extension;
    Properties _properties;
    std::unique_ptr<CustomData> _custom_data;
    std::shared_ptr<const std::vector<Node>> _extra_elements;
    idstring _directory;
    std::string _path;
    StorageKind _storage_kind = NOT_SET;
    bool _script_owned = false;
};

} // namespace kvl
