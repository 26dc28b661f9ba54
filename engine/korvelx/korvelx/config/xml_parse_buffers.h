#pragma once
// The reader's scratch storage: one token buffer and one name cache per
// thread, so that parses on several threads never share them.
#include "korvelx/config/xml_name_cache.h"
#include "korvelx/config/xmlparse.h"

#include <vector>

namespace kvl::xmlparse {

struct ParseBuffers {
    std::vector<ElementToken> tokens;
    NameCache names;
};

// The calling thread's buffers, made on its first parse.
ParseBuffers& this_thread_parse_buffers();

// Empties both buffers for a new parse, keeping their storage.
void begin_parse(ParseBuffers& buffers);
// Gives back the storage of a buffer left with more than kept_buffer_entries entries.
void end_parse(ParseBuffers& buffers);

} // namespace kvl::xmlparse
