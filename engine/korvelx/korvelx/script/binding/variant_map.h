#pragma once
// A parameter bag that scripts can read and write: field access on a handle
// goes to the map ("__index" and "__newindex"), so class methods are not
// reachable through an instance.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/variant.h"

#include <map>

namespace kvl {

class VariantMap : public std::map<idstring, Variant>, public ScriptReference<VariantMap> {
public:
    static constexpr uint32_t TYPE_ID = 0xCA580303;
    static constexpr const char* TYPE_NAME = "VariantMap";

    bool has(idstring key) const { return find(key) != end(); }
    // The entry's integer, or its number truncated toward zero; the default
    // for any other kind or an absent key.
    int32_t get_number(idstring key, int32_t default_value) const;
    // The stored text of a text entry; the default pointer itself for any
    // other kind or an absent key.
    const char* get_string(idstring key, const char* default_value) const;

    static void register_script_methods(script::ClassBinding<VariantMap>& binding);
};

} // namespace kvl
