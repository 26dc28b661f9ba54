#include "korvelx/utility/text/name_tests.h"

namespace kvl {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ends_with(const char* text, const char* suffix) {
    return ends_with(std::string_view(text ? text : ""), std::string_view(suffix ? suffix : ""));
}

bool is_blob_name(const char* text) { return ends_with(text, ".blb"); }

bool is_blob_name(const std::string& text) { return ends_with(std::string_view(text), std::string_view(".blb")); }

} // namespace kvl
