// The archive's typed readers over a memory store. The first byte gives how
// many of the following bytes are operations; the rest is the archive's
// content. Each operation reads, seeks or opens a window; a bound error
// leaves the archive as it was and the next operation goes on.
#include "fuzz_target.h"

#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t op_count = std::min<size_t>(data[0] % 64, size - 1);
    const uint8_t* ops = data + 1;
    const uint8_t* content = ops + op_count;
    const size_t content_size = size - 1 - op_count;

    // The store owns a copy from ::operator new, as it requires.
    void* copy = ::operator new(std::max<size_t>(content_size, 1));
    std::memcpy(copy, content, content_size);
    const bool bounded = op_count > 0 && (ops[0] & 0x80) == 0;
    kvl::Archive archive("fuzz.bin", new kvl::ConstMemoryDataStore(copy, static_cast<uint32_t>(content_size), true), 0,
                         content_size, !bounded);
    kvl::Archive* current = &archive;
    kvl::Archive window;

    std::string text;
    char buffer[64];
    for (size_t i = 0; i < op_count; ++i) {
        const uint8_t op = ops[i];
        const int64_t argument = static_cast<int8_t>(op) >> 3;
        kvl_fuzz::expect_error_or_success({kvl_fuzz::archive_sources}, [&] {
            switch (op % 8) {
            case 0:
                current->read_string(text);
                break;
            case 1:
                current->read_line(text);
                break;
            case 2:
                (void)current->read_idstring();
                break;
            case 3:
                current->checked_read(buffer, static_cast<uint32_t>(argument & 63));
                break;
            case 4:
                current->set_position(argument, (op >> 1) % 3);
                break;
            case 5: {
                const int64_t offset = argument & 15;
                const int64_t length = (op >> 4) & 7;
                window = kvl::Archive(archive, offset, length, argument < 0);
                current = &window;
                break;
            }
            case 6:
                current = &archive;
                break;
            default:
                (void)current->size();
                (void)current->position();
                break;
            }
        });
    }
    return 0;
}
