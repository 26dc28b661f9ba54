#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/steam/steam_message.h"
#include "platform/steam/steam_record.h"

namespace {

using namespace platform::steam;

// A process record written out by hand: "KVSR", kind 1, version 1, 30 bytes.
const std::vector<uint8_t> kHandProcessRecord = {
    'K', 'V', 'S', 'R', 1, 1, 30, 0,                // header
    0x07, 0, 0, 0, 0x01, 0, 0x10, 0x01,             // user id 0x0110000100000007
    0x02, 0, 0, 0, 0x01, 0, 0x30, 0x01,             // game server 0x0130000100000002
    0x39, 0x30,                                     // port 12345
    0x30, 0x75, 0, 0,                               // app 30000
    0x05, 0, 0, 0, 0x01, 0, 0x80, 0x01,             // lobby 0x0180000100000005
};

TEST(SteamRecord, ProcessRecordMatchesItsHandWrittenBytes) {
    EXPECT_EQ(encode_record(ProcessRecord{0x0110000100000007ull, 0x0130000100000002ull, 12345, 30000,
                                          0x0180000100000005ull}),
              kHandProcessRecord);
    auto parsed = parse_process_record(kHandProcessRecord.data(), kHandProcessRecord.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->user_id, 0x0110000100000007ull);
    EXPECT_EQ(parsed->game_server_id, 0x0130000100000002ull);
    EXPECT_EQ(parsed->port, 12345);
    EXPECT_EQ(parsed->app_id, 30000u);
    EXPECT_EQ(parsed->lobby, 0x0180000100000005ull);
}

TEST(SteamRecord, DamagedRecordsAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto with = [&](const char* name, size_t at, uint8_t value) {
        auto bytes = kHandProcessRecord;
        bytes[at] = value;
        cases.push_back({name, bytes});
    };
    with("magic", 0, 'X');
    with("kind", 4, 2);
    with("version", 5, 2);
    with("length", 6, 29);
    auto shorter = kHandProcessRecord;
    shorter.pop_back();
    cases.push_back({"short", shorter});
    auto longer = kHandProcessRecord;
    longer.push_back(0);
    cases.push_back({"long", longer});
    cases.push_back({"empty", {}});
    for (auto& c : cases)
        EXPECT_FALSE(parse_process_record(c.bytes.data(), c.bytes.size())) << c.name;
    EXPECT_FALSE(parse_counters_record(kHandProcessRecord.data(), kHandProcessRecord.size()));
}

TEST(SteamRecord, CountersRecordRoundTrip) {
    const std::vector<uint8_t> hand = {'K', 'V', 'S', 'R', 2, 1, 8, 0, 0x2A, 0, 0, 0, 0x07, 0x01, 0, 0};
    EXPECT_EQ(encode_record(CountersRecord{42, 263}), hand);
    auto parsed = parse_counters_record(hand.data(), hand.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->game_servers, 42u);
    EXPECT_EQ(parsed->lobbies, 263u);
    // The block of 4 bytes written before lobbies were counted is another length: refused whole.
    const std::vector<uint8_t> before = {'K', 'V', 'S', 'R', 2, 1, 4, 0, 0x2A, 0, 0, 0};
    EXPECT_FALSE(parse_counters_record(before.data(), before.size()));
}

// A data datagram by hand: "KVSM", version 1, type 1, send type 2, from, to, sequence 5, "hi".
const std::vector<uint8_t> kHandDatagram = {
    'K', 'V', 'S', 'M', 1, 1, 2,                    //
    0x07, 0, 0, 0, 0x01, 0, 0x10, 0x01,             // from
    0x08, 0, 0, 0, 0x01, 0, 0x10, 0x01,             // to
    5, 0, 0, 0, 'h', 'i',
};

TEST(SteamMessage, DatagramMatchesItsHandWrittenBytes) {
    EXPECT_EQ(encode_message({MessageType::data, 2, 0x0110000100000007ull, 0x0110000100000008ull, 5}, "hi", 2),
              kHandDatagram);
    auto parsed = parse_message(kHandDatagram.data(), kHandDatagram.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header.type, MessageType::data);
    EXPECT_EQ(parsed->header.send_type, 2);
    EXPECT_EQ(parsed->header.from, 0x0110000100000007ull);
    EXPECT_EQ(parsed->header.to, 0x0110000100000008ull);
    EXPECT_EQ(parsed->header.sequence, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(parsed->data), parsed->size), "hi");
}

TEST(SteamMessage, MalformedDatagramsAreRefused) {
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    auto with = [&](const char* name, size_t at, uint8_t value) {
        auto bytes = kHandDatagram;
        bytes[at] = value;
        cases.emplace_back(name, bytes);
    };
    with("magic", 1, 'X');
    with("version", 4, 9);
    with("type 0", 5, 0);
    with("type 5", 5, 5);
    with("send type 4", 6, 4);
    cases.emplace_back("header cut", std::vector<uint8_t>(kHandDatagram.begin(), kHandDatagram.begin() + 26));
    auto ack_with_data = kHandDatagram;
    ack_with_data[5] = 3;
    cases.emplace_back("ack carrying data", ack_with_data);
    auto oversize = kHandDatagram;
    oversize.resize(27 + 1201, 0);
    cases.emplace_back("oversize", oversize);
    for (auto& [name, bytes] : cases)
        EXPECT_FALSE(parse_message(bytes.data(), bytes.size())) << name;
    auto largest = kHandDatagram;
    largest.resize(27 + 1200, 0);
    EXPECT_TRUE(parse_message(largest.data(), largest.size()));
}

} // namespace
