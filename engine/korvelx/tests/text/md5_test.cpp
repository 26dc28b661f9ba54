#include "korvelx/utility/text/md5.h"

#include <gtest/gtest.h>

namespace {

// The test suite of RFC 1321, appendix A.5.
TEST(MD5, Rfc1321TestSuite) {
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl::MD5(c.message).hex_digest(), c.digest) << c.message;
}

TEST(MD5, FeedingInPiecesEqualsFeedingAtOnce) {
    std::string message;
    for (int i = 0; i < 1000; ++i)
        message += static_cast<char>(i * 7);
    const std::string whole = kvl::MD5(message).hex_digest();
    for (size_t step : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
        kvl::MD5 pieces;
        for (size_t at = 0; at < message.size(); at += step)
            pieces.update(message.data() + at, std::min(step, message.size() - at));
        EXPECT_EQ(pieces.hex_digest(), whole) << step;
    }
}

TEST(MD5, DigestIsTheBytesOfTheHexDigest) {
    kvl::MD5 context;
    context.update_string("abc");
    const std::string bytes = context.digest();
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x90);
    EXPECT_EQ(static_cast<uint8_t>(bytes[15]), 0x72);
}

} // namespace
