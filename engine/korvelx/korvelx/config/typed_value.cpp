#include "korvelx/config/typed_value.h"

#include "korvelx/script/binding/variant.h"

#include <cstdint>
#include <cstdlib>

namespace kvl {

namespace {

int chosen_kind(const std::string& text) {
    if (text == "true" || text == "false")
        return 1;
    if (text == "0")
        return 3;
    return std::atof(text.c_str()) != 0.0 ? 3 : 4;
}

} // namespace

void parse_typed_value(Variant& out, const std::string& text, int kind) {
    if (kind == 0)
        kind = chosen_kind(text);
    switch (kind) {
    case 1:
        out = Variant(text == "true");
        break;
    case 2:
        out = Variant(static_cast<int32_t>(std::atoi(text.c_str())));
        break;
    case 3:
        out = Variant(static_cast<float>(std::atof(text.c_str())));
        break;
    case 4:
        out = Variant(text);
        break;
    default:
        out = Variant();
    }
}

void parse_typed_value_by_type(Variant& out, const std::string& text, const std::string& type_name) {
    int kind = 0;
    if (type_name == "bool" || type_name == "boolean")
        kind = 1;
    else if (type_name == "int" || type_name == "integer")
        kind = 2;
    else if (type_name == "float" || type_name == "number")
        kind = 3;
    else if (type_name == "string")
        kind = 4;
    parse_typed_value(out, text, kind);
}

} // namespace kvl
