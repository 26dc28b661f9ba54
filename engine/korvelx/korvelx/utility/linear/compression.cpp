#include "korvelx/utility/linear/compression.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/text_format.h"

#include <zlib.h>

#include <new>

namespace kvl::compression {

// The checks name zlib's constants as written: KVL_CHECK would expand them.
#define KVL_ZLIB_CHECK(expr)                                                                           \
    do {                                                                                               \
        if (!(expr))                                                                                   \
            ::kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, #expr, std::string());               \
    } while (0)

namespace {

voidpf engine_alloc(voidpf, uInt items, uInt size) {
    size_t bytes = static_cast<size_t>(items) * size;
    return ::operator new(bytes ? bytes : 1);
}

void engine_free(voidpf, voidpf address) {
    if (address)
        ::operator delete(address);
}

void prepare(z_stream& stream, void* destination, uint32_t capacity, const void* source, uint32_t length) {
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream.avail_in = length;
    stream.next_out = static_cast<Bytef*>(destination);
    stream.avail_out = capacity;
    stream.zalloc = engine_alloc;
    stream.zfree = engine_free;
    stream.opaque = nullptr;
}

std::string code_text(int code) { return to_hex_string(static_cast<uint32_t>(code)); }

const char* inflate_failure_line(int code) {
    switch (code) {
    case Z_OK: return "[Compression] inflate made progress but did not finish the block!\n";
    case Z_NEED_DICT: return "[Compression] inflate needs a dictionary!\n";
    case Z_BUF_ERROR: return "[Compression] inflate ran out of buffer space!\n";
    case Z_MEM_ERROR: return "[Compression] inflate ran out of memory!\n";
    case Z_DATA_ERROR: return "[Compression] inflate detected corrupted data!\n";
    case Z_STREAM_ERROR: return "[Compression] inflate detected inconsistent stream structure!\n";
    default: return nullptr;
    }
}

} // namespace

uint32_t deflate(void* destination, uint32_t capacity, const void* source, uint32_t length) {
    z_stream stream{};
    prepare(stream, destination, capacity, source, length);
    int err = deflateInit_(&stream, Z_DEFAULT_COMPRESSION, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    KVL_ZLIB_CHECK(err == Z_OK);
    err = ::deflate(&stream, Z_FINISH);
    if (err != Z_STREAM_END) {
        deflateEnd(&stream);
        KVL_ZLIB_CHECK(err == Z_STREAM_END);
    }
    const uint32_t written = static_cast<uint32_t>(stream.total_out);
    err = deflateEnd(&stream);
    KVL_ZLIB_CHECK(err == Z_OK);
    KVL_ZLIB_CHECK(stream.avail_out > 4);
    unsigned char* trailer = static_cast<unsigned char*>(destination) + written;
    trailer[0] = static_cast<unsigned char>(length);
    trailer[1] = static_cast<unsigned char>(length >> 8);
    trailer[2] = static_cast<unsigned char>(length >> 16);
    trailer[3] = static_cast<unsigned char>(length >> 24);
    return written + 4;
}

uint32_t inflate(void* destination, uint32_t capacity, const void* source, uint32_t length) {
    z_stream stream{};
    prepare(stream, destination, capacity, source, length);
    int err = inflateInit_(&stream, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (err != Z_OK) {
        log_err << "[Compression] inflateInit failed with return code 0x" << code_text(err) << std::endl;
        KVL_ZLIB_CHECK(err == Z_OK);
    }
    err = ::inflate(&stream, Z_FINISH);
    if (err != Z_STREAM_END) {
        log_err << "[Compression] inflate failed with return code 0x" << code_text(err) << std::endl;
        if (const char* line = inflate_failure_line(err))
            log_err << line;
        // The stream's memory goes back before the failure leaves.
        inflateEnd(&stream);
        KVL_ZLIB_CHECK(err == Z_STREAM_END);
    }
    const uint32_t produced = static_cast<uint32_t>(stream.total_out);
    err = inflateEnd(&stream);
    if (err != Z_OK) {
        log_err << "[Compression] inflateEnd failed with return code 0x" << code_text(err) << std::endl;
        KVL_ZLIB_CHECK(err == Z_OK);
    }
    // A length that claims more than the stream holds would leave the rest
    // of the destination as it was: a damaged block is an error.
    if (produced != capacity) {
        log_err << "[Compression] inflate produced " << produced << " bytes where the block states " << capacity
                << std::endl;
        KVL_ZLIB_CHECK(produced == capacity);
    }
    return 0;
}

uint32_t trailing_length(const void* buffer, uint32_t length) {
    const unsigned char* end = static_cast<const unsigned char*>(buffer) + length;
    return end[-4] | (end[-3] << 8) | (end[-2] << 16) | (static_cast<uint32_t>(end[-1]) << 24);
}

} // namespace kvl::compression
