#include "korvelx/config/database/database_entry.h"

#include "korvelx/config/database/entry_properties.h"
#include "korvelx/utility/error.h"

#include <new>

namespace kvl {

namespace {

const std::vector<Node>& no_elements() {
    static const std::vector<Node>* const empty = new std::vector<Node>();
    return *empty;
}

} // namespace

DatabaseEntry::DatabaseEntry() = default;

DatabaseEntry::DatabaseEntry(idstring type, idstring name, const Properties& properties, idstring extension,
                             const std::string& path)
    : _type(type), _name(name), _extension(extension), _properties(properties) {
    set_path(path);
}

DatabaseEntry::DatabaseEntry(const DatabaseEntry& other)
    : ScriptReference(static_cast<const ScriptReference&>(other)), _type(other._type), _name(other._name), _extension(other._extension),
      _properties(other._properties), _custom_data(other._custom_data ? other._custom_data->clone() : nullptr),
      _extra_elements(other._extra_elements), _directory(other._directory), _path(other._path),
      _storage_kind(other._storage_kind) {}

// The script-reference part is never moved: the new object is a new object
// to scripts, as with a copy.
DatabaseEntry::DatabaseEntry(DatabaseEntry&& other) noexcept
    : ScriptReference(static_cast<const ScriptReference&>(other)), _type(other._type), _name(other._name),
      _extension(other._extension), _properties(std::move(other._properties)),
      _custom_data(std::move(other._custom_data)), _extra_elements(std::move(other._extra_elements)),
      _directory(other._directory), _path(std::move(other._path)), _storage_kind(other._storage_kind) {}

DatabaseEntry& DatabaseEntry::operator=(const DatabaseEntry& other) {
    if (this == &other)
        return *this;
    std::unique_ptr<CustomData> custom = other._custom_data ? other._custom_data->clone() : nullptr;
    _type = other._type;
    _name = other._name;
    _extension = other._extension;
    _properties = other._properties;
    _custom_data = std::move(custom);
    _extra_elements = other._extra_elements;
    _directory = other._directory;
    _path = other._path;
    _storage_kind = other._storage_kind;
    return *this;
}

DatabaseEntry& DatabaseEntry::operator=(DatabaseEntry&& other) noexcept {
    if (this == &other)
        return *this;
    _type = other._type;
    _name = other._name;
    _extension = other._extension;
    _properties = std::move(other._properties);
    _custom_data = std::move(other._custom_data);
    _extra_elements = std::move(other._extra_elements);
    _directory = other._directory;
    _path = std::move(other._path);
    _storage_kind = other._storage_kind;
    return *this;
}

DatabaseEntry::~DatabaseEntry() = default;

const DatabaseEntry& DatabaseEntry::invalid() {
    static const DatabaseEntry* const entry = new DatabaseEntry();
    return *entry;
}

void DatabaseEntry::set_property(idstring key, idstring value) { kvl::set_property(_properties, key, value); }

bool DatabaseEntry::has_property(idstring key) const { return kvl::has_property(_properties, key); }

idstring DatabaseEntry::property(idstring key) const { return property_value(_properties, key); }

const std::vector<Node>& DatabaseEntry::extra_elements() const {
    return _extra_elements ? *_extra_elements : no_elements();
}

std::string DatabaseEntry::layout(StorageKind kind) const {
    std::string text = _type.to_string() + "/";
    if (kind == INITIAL_LETTER_LAYOUT) {
        const std::string name = _name.to_string();
        KVL_CHECK_MSG(name.size() != 0, "attempt to construct path on empty name");
        text += name[0];
        text += '/';
    }
    return text + _name.to_string() + property_suffix(_properties) + "." + _extension.to_string();
}

std::string DatabaseEntry::file_name() const {
    std::string text = _directory.empty() ? std::string() : _directory.to_string() + "/";
    switch (_storage_kind) {
    case STANDARD_LAYOUT:
    case INITIAL_LETTER_LAYOUT:
        return text + layout(_storage_kind);
    case EXPLICIT_PATH:
        return text + _path;
    default:
        KVL_CHECK_MSG(false, "unhandled enum");
    }
    return text;
}

void DatabaseEntry::set_path(const std::string& path) {
    if (path == layout(STANDARD_LAYOUT)) {
        _storage_kind = STANDARD_LAYOUT;
        _path.clear();
    } else if (path == layout(INITIAL_LETTER_LAYOUT)) {
        _storage_kind = INITIAL_LETTER_LAYOUT;
        _path.clear();
    } else {
        _storage_kind = EXPLICIT_PATH;
        _path = path;
    }
}

DatabaseEntry* DatabaseEntry::new_script_copy() const {
    try {
        auto* copy = new DatabaseEntry(*this);
        copy->_script_owned = true;
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const OOMException&) {
        return nullptr;
    }
}

void DatabaseEntry::on_script_release() {
    if (_script_owned)
        delete this;
}

void DatabaseEntry::read_xml(const Node& element, const CustomDataRegistry& registry) {
    static const idstring type_key("type"), name_key("name"), extension_key("extension"), path_key("path"),
        property_name("property"), key_key("key"), value_key("value");
    if (element.has_parameter(type_key))
        _type = element.parameter_id(type_key);
    _custom_data = registry.make(_type);
    if (element.has_parameter(name_key))
        _name = element.parameter_id(name_key);
    if (element.has_parameter(extension_key))
        _extension = element.parameter_id(extension_key);

    std::vector<Node> extra;
    for (const Node& child : element.children()) {
        if (child.name() == property_name) {
            set_property(child.parameter_id(key_key), child.parameter_id(value_key));
            continue;
        }
        if (_custom_data)
            _custom_data->load_xml(child);
        extra.push_back(child);
    }
    _extra_elements = extra.empty() ? nullptr : std::make_shared<const std::vector<Node>>(std::move(extra));
    sort_properties_by_key_text(_properties);
    set_path(element.parameter(path_key));
}

void DatabaseEntry::write_xml(Node& element) const {
    static const idstring entry_name("entry"), type_key("type"), name_key("name"), extension_key("extension"),
        path_key("path"), property_name("property"), key_key("key"), value_key("value");
    element.set_name(entry_name);
    element.set_parameter(type_key, _type);
    element.set_parameter(name_key, _name);
    element.set_parameter(extension_key, _extension);
    element.set_parameter(path_key, file_name());
    for (const KeyValuePairs::Pair& pair : _properties.pairs()) {
        Node& property = element.make_child(property_name);
        property.set_parameter(key_key, pair.first);
        property.set_parameter(value_key, pair.second);
    }
    for (const Node& extra : extra_elements())
        element.insert_child(element.num_children(), extra);
}

CustomDataRegistry& DatabaseEntry::custom_data_registry() {
    static CustomDataRegistry* const registry = new CustomDataRegistry();
    return *registry;
}

void DatabaseEntry::register_custom_data(idstring type, CustomDataFactory factory) {
    custom_data_registry().add(type, std::move(factory));
}

} // namespace kvl
