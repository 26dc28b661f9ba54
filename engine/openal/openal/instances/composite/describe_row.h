#pragma once
// The sound listing's row of a composite instance: its definition's name,
// its kind, three empty cells and its last queued cue.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/text/text_table.h"

namespace openal {

inline void describe_composite(kvl::TextTable& table, kvl::idstring name, const char* kind, kvl::idstring cue) {
    table.write_cell(name.c_str() ? name.c_str() : "");
    table.write_cell(kind);
    for (int i = 0; i < 3; ++i) table.write_cell("");
    table.write_cell(cue.c_str() ? cue.c_str() : "");
}

} // namespace openal
