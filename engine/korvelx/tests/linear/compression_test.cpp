#include "korvelx/utility/linear/compression.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "failure_text.h"
#include "linear_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace compression = kvl::compression;
using kvl_test::failure_of;

std::string packed(const std::string& input) {
    std::string out(input.size() + 1024, '\0');
    out.resize(compression::deflate(out.data(), static_cast<uint32_t>(out.size()), input.data(),
                                    static_cast<uint32_t>(input.size())));
    return out;
}

TEST(Compression, HundredBytesCarryTheirLengthAndComeBack) {
    const std::string input = kvl_test::sample_bytes(100, 1);
    const std::string block = packed(input);
    ASSERT_GT(block.size(), 6u);
    EXPECT_EQ(compression::trailing_length(block.data(), static_cast<uint32_t>(block.size())), 100u);
    EXPECT_EQ(static_cast<unsigned char>(block[block.size() - 4]), 100);
    EXPECT_EQ(block.substr(block.size() - 3), std::string(3, '\0'));
    std::string output(100, '\0');
    EXPECT_EQ(compression::inflate(output.data(), 100, block.data(), static_cast<uint32_t>(block.size())), 0u);
    EXPECT_EQ(output, input);
}

TEST(Compression, FullBlockNeedsItsWholeSize) {
    const std::string input = kvl_test::sample_bytes(65536, 2);
    const std::string block = packed(input);
    ASSERT_EQ(compression::trailing_length(block.data(), static_cast<uint32_t>(block.size())), 65536u);
    std::string output(65536, '\0');
    EXPECT_EQ(compression::inflate(output.data(), 65536, block.data(), static_cast<uint32_t>(block.size())), 0u);
    EXPECT_EQ(output, input);

    kvl::LogCapture log;
    const std::string text = failure_of(
        [&] { compression::inflate(output.data(), 65535, block.data(), static_cast<uint32_t>(block.size())); });
    EXPECT_NE(text.find("err == Z_STREAM_END"), std::string::npos) << text;
    EXPECT_TRUE(log.contains("ERR", "[Compression] inflate failed with return code 0xfffffffb"));
    EXPECT_TRUE(log.contains("ERR", "[Compression] inflate ran out of buffer space!"));
}

TEST(Compression, AStreamShorterThanTheStatedLengthFails) {
    const std::string input = kvl_test::sample_bytes(100, 4);
    const std::string block = packed(input);
    std::string output(101, '#');
    kvl::LogCapture log;
    const std::string text = failure_of(
        [&] { compression::inflate(output.data(), 101, block.data(), static_cast<uint32_t>(block.size())); });
    EXPECT_NE(text.find("produced == capacity"), std::string::npos) << text;
    EXPECT_TRUE(log.contains("ERR", "[Compression] inflate produced 100 bytes where the block states 101"));
}

TEST(Compression, CorruptedDataIsReportedWithItsCode) {
    const std::string input = kvl_test::sample_bytes(4000, 3);
    std::string block = packed(input);
    for (size_t i = 2; i < block.size() - 8; i += 3)
        block[i] = static_cast<char>(block[i] ^ 0x5A);
    std::string output(4000, '\0');
    kvl::LogCapture log;
    const std::string text = failure_of(
        [&] { compression::inflate(output.data(), 4000, block.data(), static_cast<uint32_t>(block.size())); });
    EXPECT_NE(text.find("err == Z_STREAM_END"), std::string::npos) << text;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "[Compression] inflate failed with return code 0xfffffffd\n");
    EXPECT_EQ(lines[1].text, "[Compression] inflate detected corrupted data!\n");
}

TEST(Compression, DeflateNeedsMoreThanFourBytesAfterTheStream) {
    const std::string input = kvl_test::sample_bytes(3000, 4);
    const uint32_t stream_length = static_cast<uint32_t>(packed(input).size()) - 4;
    std::string out(stream_length + 5, '\0');
    EXPECT_NE(failure_of([&] { compression::deflate(out.data(), stream_length + 4, input.data(), 3000); })
                  .find("stream.avail_out > 4"),
              std::string::npos);
    EXPECT_EQ(compression::deflate(out.data(), stream_length + 5, input.data(), 3000), stream_length + 4);
    EXPECT_NE(failure_of([&] { compression::deflate(out.data(), 10, input.data(), 3000); }).find("Z_STREAM_END"),
              std::string::npos);
}

// A stored size of 65536 means "raw": the writer never stores a compressed
// block of that size, so incompressible blocks go raw and read back as they are.
TEST(Compression, WriterStoresIncompressibleBlocksRaw) {
    std::string noise(65536 * 2 + 100, '\0');
    uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    const std::string file = kvl_test::block_file(noise);
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(file[at]) |
                                     (static_cast<unsigned char>(file[at + 1]) << 8) |
                                     (static_cast<unsigned char>(file[at + 2]) << 16) |
                                     (static_cast<uint32_t>(static_cast<unsigned char>(file[at + 3])) << 24));
    };
    ASSERT_EQ(u32(0), 3u);
    for (uint32_t b = 0; b < 2; ++b) {
        EXPECT_EQ(u32(12 + 8 * b), 65536u);
        EXPECT_EQ(file.substr(u32(8 + 8 * b), 65536), noise.substr(b * 65536, 65536));
    }
    EXPECT_LT(u32(12 + 16), 65536u);
}

} // namespace
