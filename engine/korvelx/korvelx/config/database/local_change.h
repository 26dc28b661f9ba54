#pragma once
// One recorded change of a writeable database since its last commit, as
// "local.xml" stores it.
#include "korvelx/collections/idstring.h"
#include "korvelx/config/database/database_entry.h"

#include <cstdint>
#include <string>

namespace kvl {

class Node;

struct DatabaseLocalChange {
    enum Operation : int32_t {
        ADD = 0,
        REMOVE = 1,
        MODIFY = 2,
        SET_METADATA = 3,
        CLEAR_METADATA = 4,
    };

    Operation operation = ADD;
    DatabaseEntry entry;
    // Only for the two metadata operations.
    idstring key;
    // Only for SET_METADATA.
    std::string value;

    DatabaseLocalChange() = default;
    DatabaseLocalChange(Operation operation, const DatabaseEntry& entry, idstring key = idstring(),
                        const std::string& value = std::string())
        : operation(operation), entry(entry), key(key), value(value) {}

    // Whether this change concerns the entry: same type, name and property vector.
    bool concerns(const DatabaseEntry& other) const;

    // Fills element as an "op" change element with its "entry" child.
    void write_xml(Node& element) const;
};

// Operation, the entries' type, name and properties, key and value; extension,
// directory and path are not compared.
bool operator==(const DatabaseLocalChange& a, const DatabaseLocalChange& b);

// "ADD", "REMOVE", "MODIFY", "SET_METADATA", "CLEAR_METADATA". An unknown
// code raises std::runtime_error "Unable to do reverse enum lookup".
const char* local_change_operation_name(int32_t operation);
// The code of an operation name, matched exactly. An unknown name raises
// std::runtime_error "Unable to resolve enum " followed by the name.
DatabaseLocalChange::Operation local_change_operation(const std::string& name);

} // namespace kvl
