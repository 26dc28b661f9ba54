#pragma once
// Participants of lobbies on a temporary root: what each one's lobby
// callbacks saw, and the calls' answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/steam/steam_client.h"
#include "steam_app_fixture.h"

namespace steam_test {

// One participant with the lobby events it saw, in order.
struct LobbyUser {
    std::unique_ptr<platform::steam::Client> client;
    Seen seen;
    std::vector<int> order; // the ids of the events, as they came

    platform::steam::Client* operator->() { return client.get(); }
    template <class R>
    std::vector<R> of() const {
        return seen.of<R>();
    }
    void forget() {
        seen.records.clear();
        order.clear();
    }
    // Runs callbacks until the user has seen count events of R; bounded.
    template <class R>
    std::vector<R> wait_for(size_t count) {
        for (int i = 0; i < 2000 && seen.of<R>().size() < count; ++i) {
            client->run_callbacks();
            if (seen.of<R>().size() < count)
                usleep(500);
        }
        return seen.of<R>();
    }
    // Runs callbacks a few times with a short pause: what arrives by then.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            client->run_callbacks();
            usleep(500);
        }
    }
};

class LobbyFixture : public AppFixture {
public:
    LobbyUser user(const platform::steam::ClientOptions& o) {
        LobbyUser u;
        std::string refusal;
        u.client = platform::steam::Client::start(o, refusal);
        EXPECT_TRUE(u.client) << refusal;
        return u;
    }
    // Watching starts once the user has its place (the Seen moves no more).
    static void watch(LobbyUser& u) {
        for (int id : {333, 505, 506, 507, 512})
            u.client->register_callback(&u.seen, id, [&u, id](const void* r) {
                auto p = static_cast<const uint8_t*>(r);
                u.seen.records[id].emplace_back(p, p + lobby_record_size(id));
                u.order.push_back(id);
            });
    }
    static size_t lobby_record_size(int id) {
        switch (id) {
        case 333: return sizeof(GameLobbyJoinRequested_t);
        case 505: return sizeof(LobbyDataUpdate_t);
        case 506: return sizeof(LobbyChatUpdate_t);
        case 507: return sizeof(LobbyChatMsg_t);
        default: return sizeof(LobbyKicked_t);
        }
    }

    uint64_t create(platform::steam::Client& c, int type, int limit) {
        LobbyCreated_t created;
        bool io = true;
        EXPECT_TRUE(answer(c, c.create_lobby(type, limit), created, &io));
        EXPECT_FALSE(io);
        EXPECT_EQ(created.result, kResultOk);
        return created.lobby;
    }
    uint32_t join(platform::steam::Client& c, uint64_t lobby) {
        LobbyEnter_t entered;
        if (!answer(c, c.join_lobby(lobby), entered))
            return 0;
        EXPECT_EQ(entered.lobby, lobby);
        return entered.response;
    }
    std::vector<uint64_t> list(platform::steam::Client& c) {
        LobbyMatchList_t found;
        std::vector<uint64_t> ids;
        if (!answer(c, c.request_lobby_list(), found))
            return ids;
        for (uint32_t i = 0; i < found.count; ++i)
            ids.push_back(c.listed_lobby(int(i)));
        return ids;
    }
};

} // namespace steam_test
