#pragma once
// The layer's process user (account 1) on a temporary root, and test peers
// of other accounts on the same root that the test drives by hand.
#include "platform/steam/steam_api.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace kvl_steam_test {

class ProcessSteam {
public:
    explicit ProcessSteam(bool start_user = true) {
        char pattern[] = "/tmp/kvl-net-steam-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        folder = made ? made : "";
        root = folder + "/root";
        setenv("KVL_STEAM_ROOT", root.c_str(), 1);
        if (start_user) {
            setenv("KVL_STEAM_USER", "1", 1);
            EXPECT_TRUE(SteamAPI_Init()) << platform::steam::init_refusal();
        } else {
            unsetenv("KVL_STEAM_USER");
        }
    }
    ~ProcessSteam() {
        SteamAPI_Shutdown();
        unsetenv("KVL_STEAM_USER");
        unsetenv("KVL_STEAM_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static uint64_t own_id() { return platform::steam::user_id(1); }

    std::string folder;
    std::string root;
};

// Another account's participant that accepts every session and keeps what
// it reads.
class TestPeer {
public:
    TestPeer(const std::string& root, uint32_t account) {
        platform::steam::ClientOptions options;
        options.root = root;
        options.user = account;
        std::string refusal;
        client = platform::steam::Client::start(options, refusal);
        EXPECT_TRUE(client) << refusal;
        if (client)
            client->register_callback(this, P2PSessionRequest_t::k_iCallback, [this](const void* record) {
                this->client->accept(static_cast<const P2PSessionRequest_t*>(record)->remote);
            });
    }
    uint64_t id() const { return client ? client->user_id() : 0; }
    // Runs both sides until the peer has read count messages; bounded in rounds.
    bool read(size_t count) {
        for (int round = 0; round < 5000 && received.size() < count; ++round) {
            SteamAPI_RunCallbacks();
            client->run_callbacks();
            char buffer[3000];
            uint32_t size = 0;
            uint64_t from = 0;
            while (client->read(buffer, sizeof buffer, size, from))
                received.emplace_back(buffer, size);
            if (received.size() < count)
                usleep(200);
        }
        return received.size() >= count;
    }
    // Lets both sides run a while.
    void settle(int rounds = 50) {
        for (int round = 0; round < rounds; ++round) {
            SteamAPI_RunCallbacks();
            client->run_callbacks();
            usleep(200);
        }
    }

    std::unique_ptr<platform::steam::Client> client;
    std::vector<std::string> received;
};

} // namespace kvl_steam_test
