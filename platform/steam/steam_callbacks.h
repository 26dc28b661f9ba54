#pragma once
// The callback records the layer delivers, by id.
#include <cstdint>

struct P2PSessionRequest_t {
    static constexpr int k_iCallback = 1202;
    uint64_t remote = 0;
};

// Why a link failed (P2PSessionConnectFail_t): the peer is absent or dead,
// or it did not accept or acknowledge in time.
constexpr uint8_t kSessionErrorAbsent = 3;
constexpr uint8_t kSessionErrorTimeout = 4;

struct P2PSessionConnectFail_t {
    static constexpr int k_iCallback = 1203;
    uint64_t remote = 0;
    uint8_t error = 0;
};

struct GSClientApprove_t {
    static constexpr int k_iCallback = 201;
    uint64_t user = 0;
};

struct GSClientDeny_t {
    static constexpr int k_iCallback = 202;
    uint64_t user = 0;
    int32_t reason = 0;
    char text[128] = {};
};

struct GSClientKick_t {
    static constexpr int k_iCallback = 203;
    uint64_t user = 0;
    int32_t reason = 0;
};

// The state of a peer-to-peer link as the networking interface reports it.
struct P2PSessionState_t {
    uint8_t connection_active = 0;
    uint8_t connecting = 0;
    uint8_t session_error = 0;
    uint8_t using_relay = 0;
    int32_t bytes_queued_for_send = 0;
    int32_t packets_queued_for_send = 0;
    uint32_t remote_ip = 0; // host order
    uint16_t remote_port = 0;
};

// Why a game server turned a user away (GSClientDeny_t, GSClientKick_t).
constexpr int32_t kDenyUserGone = 2;       // no live process of the ticket's user
constexpr int32_t kDenyBadSignature = 5;   // the ticket's bytes were changed or signed elsewhere
constexpr int32_t kDenyOtherServer = 6;    // made for another game server
constexpr int32_t kDenyExpired = 7;        // older than its life
constexpr int32_t kDenyReplayed = 8;       // its id was used before
constexpr int32_t kDenyCheckStalled = 14;  // the ticket lock was not had in time
