// The database's own files: "info.xml" (read only), "index.xml" and
// "local.xml", and the load and save that move a database between memory
// and them.
#include "korvelx/config/database/database.h"

#include "korvelx/config/database/entry_properties.h"
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/files/whole_file.h"

#include <algorithm>

namespace kvl {

namespace {

// The score of a lookup has one bit per property of the resolution order.
constexpr size_t max_resolution_order = 32;

void add_list(std::set<idstring>& out, const std::string& list) {
    std::vector<idstring> pieces;
    split_to_idstrings(pieces, list, ",", false);
    out.insert(pieces.begin(), pieces.end());
}

} // namespace

bool Database::load(const EntrySet& selection) {
    KVL_CHECK_MSG(!_readonly, "Load only possible for writeable databases");
    clear();
    const std::string info_path = database_path("info.xml");
    if (!_files->exists(database_path("index.xml")) || !_files->exists(info_path))
        return false;
    // Files a killed save was writing are no part of the database.
    if (_files->is_directory(_root))
        sweep_unfinished_files(_files->system_path(_root), true);
    Archive info = _files->open(info_path, "r", "", 0);
    read_info(info);
    read_index();
    read_local_changes(selection);
    notify_changed();
    return true;
}

void Database::read_info(Archive& stream) {
    static const idstring name_key("name"), values_key("values"), uses_key("uses_properties"),
        declare_name("declare_property"), order_name("resolution_order"), default_name("default"),
        type_name("type");
    const bool in = is_valid_archive(stream);
    KVL_CHECK_MSG(in, "Database: unable to load info xml");
    Node root;
    parse_xml_into(root, read_rest(stream), stream.name());

    _name = root.parameter_id(name_key);
    for (const Node& child : root.children()) {
        const idstring kind = child.name();
        if (kind == declare_name) {
            const idstring property = child.parameter_id(name_key);
            if (_declared_properties.count(property))
                continue;
            std::set<idstring> values;
            add_list(values, child.parameter(values_key));
            _declared_properties.emplace(property, std::move(values));
        } else if (kind == order_name) {
            for (int i = 0;; ++i) {
                const idstring property = child.parameter_id(idstring::from_string("property" + std::to_string(i)));
                if (property.empty())
                    break;
                if (!_declared_properties.count(property))
                    throw ErrorWithCStack("Undeclared property " + property.to_string() +
                                          " referenced in resolution order");
                if (std::find(_property_order.begin(), _property_order.end(), property) != _property_order.end())
                    throw ErrorWithCStack("Property " + property.to_string() + " referenced twice in resolution order");
                if (_property_order.size() == max_resolution_order)
                    throw ErrorWithCStack("More than 32 properties in resolution order");
                _property_order.push_back(property);
            }
            // Entries read from now on are indexed under the new order.
            _key_order = _property_order;
            _key_index = KeyIndex(KeyLess(_key_order));
        } else if (kind == default_name) {
            add_list(_default_used_properties, child.parameter(uses_key));
        } else if (kind == type_name) {
            const idstring type = child.parameter_id(name_key);
            auto used = _used_properties.find(type);
            if (used == _used_properties.end())
                used = _used_properties.emplace(type, _default_used_properties).first;
            add_list(used->second, child.parameter(uses_key));
        }
    }
}

void Database::read_index() {
    Node root;
    parse_xml_into(root, read_text(database_path("index.xml")), database_path("index.xml"));
    const CustomDataRegistry& registry = DatabaseEntry::custom_data_registry();
    for (const Node& element : root.children()) {
        DatabaseEntry entry;
        entry.read_xml(element, registry);
        add(entry, false, true);
    }
    _entries.shrink_to_fit();
}

void Database::read_local_changes(const EntrySet& selection) {
    static const idstring operation_key("operation"), key_key("key"), value_key("value");
    const std::string path = database_path("local.xml");
    if (!_files->exists(path))
        return;
    Node root;
    parse_xml_into(root, read_text(path), path);
    const CustomDataRegistry& registry = DatabaseEntry::custom_data_registry();
    for (const Node& element : root.children()) {
        if (element.num_children() == 0)
            throw ErrorWithCStack("Error in local changes");
        DatabaseEntry entry;
        entry.read_xml(element.child(0), registry);
        const LocalChange::Operation operation = local_change_operation(element.parameter(operation_key));
        const LocalChange change(operation, entry, element.parameter_id(key_key), element.parameter(value_key));

        const bool known = contains(entry.type(), entry.name(), entry.properties());
        switch (operation) {
        case LocalChange::ADD:
            if (known)
                record_local_change(LocalChange(LocalChange::MODIFY, entry));
            else if (selection.open_for(entry))
                add(entry, true, true);
            else
                record_local_change(change);
            break;
        case LocalChange::REMOVE:
            if (!known)
                break;
            if (selection.open_for(entry))
                remove(entry.type(), entry.name(), entry.properties(), true, true);
            else
                record_local_change(change);
            break;
        case LocalChange::MODIFY:
            if (!known && std::find(_local_changes.begin(), _local_changes.end(),
                                    LocalChange(LocalChange::ADD, entry)) == _local_changes.end())
                record_local_change(LocalChange(LocalChange::ADD, entry));
            record_local_change(change);
            break;
        case LocalChange::SET_METADATA:
        case LocalChange::CLEAR_METADATA:
            // Not carried over from the file.
            break;
        }
    }
    _entries.shrink_to_fit();
}

void Database::save(bool write_index, const EntrySet& selection) {
    static const idstring database_name("database"), entry_name("entry"), local_name("local"), op_name("op");
    KVL_CHECK_MSG(!_readonly, "Saving not possible for read-only databases");
    if (write_index) {
        const std::vector<const Key*> keys = keys_in_text_order(_key_index, _key_order);
        Node root(database_name, false);
        root.children().reserve(keys.size());
        for (const Key* key : keys)
            _entries[key->position].write_xml(root.make_child(entry_name));
        write_text(database_path("index.xml"), root.to_xml());

        if (selection.empty())
            _local_changes.clear();
        else
            std::erase_if(_local_changes, [&](const LocalChange& change) { return selection.contains(change.entry); });
    }

    Node local(local_name, false);
    for (const LocalChange& change : _local_changes)
        change.write_xml(local.make_child(op_name));
    write_text(database_path("local.xml"), local.to_xml());
}

} // namespace kvl
