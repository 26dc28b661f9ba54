#pragma once
// MD5 message digest (RFC 1321).
#include <cstddef>
#include <cstdint>
#include <string>

namespace kvl {

class MD5 {
public:
    explicit MD5(const std::string& text = std::string());

    void update(const void* bytes, size_t length);
    void update_string(const std::string& text);

    // Finishing pads the message into the context, so finish a context once.
    // The 16 digest bytes.
    std::string digest();
    // The 32 lower-case hexadecimal digits of the digest.
    std::string hex_digest();

private:
    void finish();
    void transform(const uint8_t block[64]);

    uint32_t _count[2];  // message length in bits, low word first
    uint32_t _state[4];
    uint8_t _buffer[64];
    uint8_t _digest[16];
};

} // namespace kvl
