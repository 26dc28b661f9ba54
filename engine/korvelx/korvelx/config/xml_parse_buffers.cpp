#include "korvelx/config/xml_parse_buffers.h"

namespace kvl::xmlparse {

ParseBuffers& this_thread_parse_buffers() {
    thread_local ParseBuffers buffers;
    return buffers;
}

void begin_parse(ParseBuffers& buffers) {
    buffers.tokens.clear();
    buffers.names.clear();
}

void end_parse(ParseBuffers& buffers) {
    if (buffers.tokens.size() > kept_buffer_entries)
        std::vector<ElementToken>().swap(buffers.tokens);
    if (buffers.names.size() > kept_buffer_entries)
        buffers.names.release();
}

size_t token_buffer_capacity() { return this_thread_parse_buffers().tokens.capacity(); }
size_t name_cache_capacity() { return this_thread_parse_buffers().names.capacity(); }

} // namespace kvl::xmlparse
