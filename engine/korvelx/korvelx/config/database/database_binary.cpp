// The binary database index that the data compiler writes and the game
// reads instead of "index.xml": a string table, then one record per entry
// naming its texts by index. Little-endian throughout.
#include "korvelx/config/database/database.h"

#include "korvelx/utility/files/little_endian.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/xml/xml_string_table.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace kvl {

namespace {

// Four string indexes, the storage kind and the property count.
constexpr uint64_t smallest_entry_record = 21;

[[noreturn]] void damaged(const Archive& archive, const std::string& what) {
    throw ErrorWithCStack("Damaged binary database index " + archive.name() + ": " + what);
}

idstring read_name(Archive& archive, StringTable& strings) {
    const uint32_t index = read_u32_le(archive);
    if (index >= strings.size())
        damaged(archive, "string index " + std::to_string(index) + " beyond the table of " +
                             std::to_string(strings.size()) + " strings");
    return strings.idstring_at(index);
}

void write_name(Archive& archive, StringTable& strings, idstring name) {
    write_u32_le(archive, strings.index_of(name));
}

// The rest of archive as a bounded archive in memory under the same name:
// records are read a few bytes at a time, which should not each reach the disk.
Archive in_memory(Archive& archive) {
    const uint64_t left = bytes_left(archive);
    if (left > std::numeric_limits<uint32_t>::max())
        damaged(archive, "larger than 4 GiB");
    const auto length = static_cast<uint32_t>(left);
    void* bytes = ::operator new(length ? length : 1);
    DataStore* store = nullptr;
    try {
        read_exact(archive, bytes, length);
        store = new ConstMemoryDataStore(bytes, length, true);
    } catch (...) {
        ::operator delete(bytes);
        throw;
    }
    return Archive(archive.name(), store, 0, length, false);
}

} // namespace

void DatabaseEntry::collect_strings(StringTable& strings) const {
    strings.index_of(_type);
    strings.index_of(_name);
    strings.index_of(_extension);
    strings.index_of(_directory);
    for (const KeyValuePairs::Pair& pair : _properties.pairs()) {
        strings.index_of(pair.first);
        strings.index_of(pair.second);
    }
    if (_custom_data)
        _custom_data->collect_strings(strings);
}

void DatabaseEntry::write_binary(Archive& archive, StringTable& strings) const {
    KVL_CHECK_MSG(_storage_kind <= EXPLICIT_PATH, "unhandled enum");
    write_name(archive, strings, _type);
    write_name(archive, strings, _name);
    write_name(archive, strings, _extension);
    write_name(archive, strings, _directory);
    const auto kind = static_cast<unsigned char>(_storage_kind);
    archive.checked_write(&kind, 1);
    if (_storage_kind == EXPLICIT_PATH) {
        const auto length = static_cast<uint32_t>(_path.size() + 1);
        write_u32_le(archive, length);
        archive.checked_write(_path.c_str(), length);
    }
    write_u32_le(archive, static_cast<uint32_t>(_properties.size()));
    for (const KeyValuePairs::Pair& pair : _properties.pairs()) {
        write_name(archive, strings, pair.first);
        write_name(archive, strings, pair.second);
    }
    if (_custom_data)
        _custom_data->save(archive, strings);
}

void DatabaseEntry::read_binary(Archive& archive, StringTable& strings, const CustomDataRegistry& registry) {
    _type = read_name(archive, strings);
    _custom_data = registry.make(_type);
    _name = read_name(archive, strings);
    _extension = read_name(archive, strings);
    _directory = read_name(archive, strings);
    unsigned char kind = 0;
    read_exact(archive, &kind, 1);
    if (kind > EXPLICIT_PATH)
        damaged(archive, "storage kind " + std::to_string(kind));
    _storage_kind = static_cast<StorageKind>(kind);
    _path.clear();
    if (_storage_kind == EXPLICIT_PATH) {
        const uint32_t length = read_u32_le(archive);
        if (length == 0 || length > bytes_left(archive))
            damaged(archive, "path length " + std::to_string(length));
        std::string text(length, '\0');
        read_exact(archive, text.data(), length);
        const size_t end = text.find('\0');
        if (end == std::string::npos)
            damaged(archive, "path text without its zero byte");
        text.resize(end);
        _path = std::move(text);
    }
    const uint32_t count = read_u32_le(archive);
    if (count > bytes_left(archive) / 8)
        damaged(archive, std::to_string(count) + " properties");
    _properties.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const idstring key = read_name(archive, strings);
        _properties.add(key, read_name(archive, strings));
    }
    if (_custom_data)
        _custom_data->load(archive, strings);
}

void Database::save_binary(Archive& archive) const {
    // Text order keeps the file the same from run to run; the reader indexes
    // the records under its own key order anyway.
    const std::vector<const Key*> keys = keys_in_text_order(_key_index, _key_order);
    StringTable string_table;
    for (const Key* key : keys)
        _entries[key->position].collect_strings(string_table);
    const uint32_t before_save = string_table.size();

    // Built in memory and written at once: records are a few bytes each.
    Archive buffer(archive.name(), new MemoryDataStore(), 0, 0, true);
    string_table.write(buffer);
    write_u32_le(buffer, static_cast<uint32_t>(keys.size()));
    for (const Key* key : keys)
        _entries[key->position].write_binary(buffer, string_table);
    const auto& bytes = static_cast<const MemoryDataStore&>(*buffer.store().get());
    archive.checked_write(bytes.data(), static_cast<uint32_t>(bytes.size()));

    KVL_CHECK_MSG(before_save == string_table.size(), "Added strings during save");
}

void Database::load_binary(Archive& info, Archive& index) {
    KVL_CHECK_MSG(!_use_metadata, "Load binary not possible for databases using metadata");
    read_info(info);
    read_binary_index(index);
}

void Database::read_binary_index(Archive& archive) {
    Archive in = in_memory(archive);
    const CustomDataRegistry& registry = DatabaseEntry::custom_data_registry();
    const size_t first = _entries.size();
    try {
        StringTable strings;
        strings.read(in);
        const uint32_t count = read_u32_le(in);
        if (count > bytes_left(in) / smallest_entry_record)
            damaged(in, std::to_string(count) + " entries");
        _entries.reserve(first + count);
        for (uint32_t i = 0; i < count; ++i)
            _entries.emplace_back().read_binary(in, strings, registry);
    } catch (const std::range_error& error) {
        _entries.resize(first);
        damaged(in, error.what());
    } catch (const std::out_of_range& error) {
        _entries.resize(first);
        damaged(in, error.what());
    } catch (...) {
        // Only a whole index joins the database.
        _entries.resize(first);
        throw;
    }

    for (size_t position = first; position < _entries.size(); ++position) {
        const DatabaseEntry& entry = _entries[position];
        // A second record of a key stays in the array, unreachable.
        _key_index.insert(Key{entry.type(), entry.name(), entry.properties(), static_cast<uint32_t>(position)});
    }
    _entries.shrink_to_fit();
}

} // namespace kvl
