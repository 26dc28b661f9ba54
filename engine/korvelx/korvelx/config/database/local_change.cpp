#include "korvelx/config/database/local_change.h"

#include "korvelx/config/database/entry_properties.h"
#include "korvelx/config/node.h"

#include <stdexcept>

namespace kvl {

namespace {

struct OperationName {
    DatabaseLocalChange::Operation operation;
    const char* name;
};

constexpr OperationName operation_names[] = {
    {DatabaseLocalChange::ADD, "ADD"},
    {DatabaseLocalChange::REMOVE, "REMOVE"},
    {DatabaseLocalChange::MODIFY, "MODIFY"},
    {DatabaseLocalChange::SET_METADATA, "SET_METADATA"},
    {DatabaseLocalChange::CLEAR_METADATA, "CLEAR_METADATA"},
};

} // namespace

bool DatabaseLocalChange::concerns(const DatabaseEntry& other) const {
    return entry.type() == other.type() && entry.name() == other.name() &&
           same_properties(entry.properties(), other.properties());
}

bool operator==(const DatabaseLocalChange& a, const DatabaseLocalChange& b) {
    return a.operation == b.operation && a.concerns(b.entry) && a.key == b.key && a.value == b.value;
}

void DatabaseLocalChange::write_xml(Node& element) const {
    static const idstring operation_key("operation"), key_key("key"), value_key("value"), entry_name("entry");
    element.set_parameter(operation_key, local_change_operation_name(operation));
    if (operation == SET_METADATA || operation == CLEAR_METADATA)
        element.set_parameter(key_key, key);
    if (operation == SET_METADATA)
        element.set_parameter(value_key, value);
    entry.write_xml(element.make_child(entry_name));
}

const char* local_change_operation_name(int32_t operation) {
    for (const OperationName& known : operation_names)
        if (known.operation == operation)
            return known.name;
    throw std::runtime_error("Unable to do reverse enum lookup");
}

DatabaseLocalChange::Operation local_change_operation(const std::string& name) {
    for (const OperationName& known : operation_names)
        if (name == known.name)
            return known.operation;
    throw std::runtime_error("Unable to resolve enum " + name);
}

} // namespace kvl
