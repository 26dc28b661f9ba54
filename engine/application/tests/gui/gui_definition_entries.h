#pragma once
// The project database entry of a gui definition kept at "db/gui/<name>.xml",
// and the number of "ERR" lines a log capture holds.
#include "korvelx/config/database/database_entry.h"
#include "korvelx/utility/log.h"

#include <string>

namespace kvl_test {

inline kvl::DatabaseEntry gui_entry(const char* name) {
    return kvl::DatabaseEntry(kvl::idstring("gui"), kvl::idstring(name), {}, kvl::idstring("xml"),
                              std::string("db/gui/") + name + ".xml");
}

inline int error_line_count(const kvl::LogCapture& log) {
    int errors = 0;
    for (const auto& line : log.lines())
        errors += line.channel == "ERR" ? 1 : 0;
    return errors;
}

} // namespace kvl_test
