// Lobby members in processes of their own: a member killed, a hint lost,
// a lobby removed under a member.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>

#include "platform/steam/steam_id.h"
#include "platform/steam/steam_lobby.h"
#include "platform/steam/steam_message.h"
#include "steam_lobby_fixture.h"

namespace {

using namespace platform::steam;
using steam_test::LobbyFixture;
using steam_test::LobbyUser;

// A clock in memory shared with forked children: the test moves it for all.
class SharedClock {
public:
    SharedClock() {
        void* at = mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        _ms = at == MAP_FAILED ? nullptr : new (at) std::atomic<int64_t>(1000000);
    }
    ~SharedClock() {
        if (_ms)
            munmap(_ms, sizeof *_ms);
    }
    void advance(int64_t ms) { *_ms += ms; }
    ClientOptions options(LobbyFixture& f, uint32_t user) const {
        ClientOptions o = f.options(user);
        std::atomic<int64_t>* ms = _ms;
        o.now_ms = [ms] { return ms->load(); };
        return o;
    }

private:
    std::atomic<int64_t>* _ms;
};

// A member in a child process that reports its lobby events through a pipe,
// one frame each, until it is killed.
class LobbyPeer {
public:
    struct Event {
        int32_t id = 0;
        uint8_t bytes[60] = {};
        template <class R>
        R as() const {
            static_assert(sizeof(R) <= sizeof bytes);
            R r;
            std::memcpy(&r, bytes, sizeof r);
            return r;
        }
    };

    LobbyPeer(const ClientOptions& options, std::function<void(Client&)> setup) {
        int ready[2], events[2];
        if (pipe(ready) != 0 || pipe(events) != 0)
            return;
        _pid = fork();
        if (_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ready[0]);
            close(events[0]);
            std::string refusal;
            auto peer = Client::start(options, refusal);
            const int out = events[1];
            if (peer) {
                for (int id : {505, 506, 507, 512})
                    peer->register_callback(&_pid, id, [out, id](const void* r) {
                        Event e;
                        e.id = id;
                        std::memcpy(e.bytes, r, LobbyFixture::lobby_record_size(id));
                        if (write(out, &e, sizeof e) != sizeof e)
                            _exit(2);
                    });
                setup(*peer);
            }
            char byte = peer ? 1 : 0;
            if (write(ready[1], &byte, 1) != 1 || !peer)
                _exit(1);
            for (;;) {
                peer->run_callbacks();
                usleep(500);
            }
        }
        close(ready[1]);
        close(events[1]);
        _events = events[0];
        char byte = 0;
        _running = _pid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
        close(ready[0]);
    }
    ~LobbyPeer() {
        kill();
        if (_events >= 0)
            close(_events);
    }
    bool running() const { return _running; }
    void kill() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
            _pid = -1;
        }
    }
    // The child's next event of that id, others passed over; nothing when
    // none came within wait_ms.
    std::optional<Event> next(int id, int wait_ms = 5000) {
        for (;;) {
            pollfd p{_events, POLLIN, 0};
            if (poll(&p, 1, wait_ms) != 1)
                return std::nullopt;
            Event e;
            if (::read(_events, &e, sizeof e) != sizeof e)
                return std::nullopt;
            if (e.id == id)
                return e;
        }
    }

private:
    pid_t _pid = -1;
    int _events = -1;
    bool _running = false;
};

TEST(SteamLobbyPeers, AKilledOwnerIsSweptOutAtTheNextCheckAndTheFirstMemberOwns) {
    LobbyFixture f;
    SharedClock clock;
    // The root's first lobby number makes the first lobby's id.
    constexpr uint64_t lobby = lobby_id(1);
    steam_test::ForkedPeer owner(clock.options(f, 1), [](Client& c) { c.create_lobby(kLobbyPublic, 4); });
    ASSERT_TRUE(owner.running());
    LobbyPeer member(clock.options(f, 2), [](Client& c) { c.join_lobby(lobby); });
    ASSERT_TRUE(member.running());
    LobbyUser third = f.user(clock.options(f, 3));
    LobbyFixture::watch(third);
    ASSERT_EQ(f.join(*third.client, lobby), kLobbyEnterSuccess);
    EXPECT_EQ(third->lobby_owner(lobby), user_id(1));
    EXPECT_EQ(third->member_count(lobby), 3);
    auto entered = member.next(506);
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->as<LobbyChatUpdate_t>().changed, user_id(3));

    owner.kill();
    // Nobody has looked yet: the clock stands and the dead send nothing.
    third.settle();
    EXPECT_TRUE(third.of<LobbyChatUpdate_t>().empty());
    clock.advance(250);
    auto gone = third.wait_for<LobbyChatUpdate_t>(1);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].lobby, lobby);
    EXPECT_EQ(gone[0].changed, user_id(1));
    EXPECT_EQ(gone[0].state, kMemberDisconnected);
    auto seen_by_member = member.next(506);
    ASSERT_TRUE(seen_by_member);
    EXPECT_EQ(seen_by_member->as<LobbyChatUpdate_t>().changed, user_id(1));
    EXPECT_EQ(seen_by_member->as<LobbyChatUpdate_t>().state, kMemberDisconnected);
    EXPECT_EQ(third->lobby_owner(lobby), user_id(2));
    EXPECT_EQ(third->member_count(lobby), 2);
    // The file says so too.
    const std::string bytes = f.read(lobby_file(steam_test::kApp, lobby));
    std::string reason;
    auto record = parse_lobby(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), reason);
    ASSERT_TRUE(record) << reason;
    EXPECT_EQ(record->owner, user_id(2));
    EXPECT_FALSE(record->member(user_id(1)));
    // The third member did not become owner.
    EXPECT_FALSE(third->set_lobby_data(lobby, "k", "v"));
}

TEST(SteamLobbyPeers, ADroppedHintStillGivesTheEventAtTheNextCheck) {
    LobbyFixture f;
    SharedClock clock;
    ClientOptions quiet = clock.options(f, 1);
    // The owner's hints are lost; everything else goes.
    quiet.drop_outgoing = [](const uint8_t* datagram, size_t size) {
        auto message = parse_message(datagram, size);
        return message && message->header.type == MessageType::lobby_hint;
    };
    LobbyUser owner = f.user(quiet);
    const uint64_t lobby = f.create(*owner.client, kLobbyPublic, 4);
    LobbyPeer member(clock.options(f, 2), [lobby](Client& c) { c.join_lobby(lobby); });
    ASSERT_TRUE(member.running());
    owner.settle();
    ASSERT_TRUE(owner->set_lobby_data(lobby, "round", "2"));
    // A hint would have come at once; the clock stands, so no check ran either.
    EXPECT_FALSE(member.next(505, 300));
    clock.advance(250);
    auto update = member.next(505);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->as<LobbyDataUpdate_t>().lobby, lobby);
    EXPECT_EQ(update->as<LobbyDataUpdate_t>().member, lobby);
}

TEST(SteamLobbyPeers, ALobbyRemovedUnderAMemberGives512) {
    LobbyFixture f;
    SharedClock clock;
    LobbyUser owner = f.user(clock.options(f, 1));
    LobbyFixture::watch(owner);
    const uint64_t lobby = f.create(*owner.client, kLobbyPublic, 4);
    LobbyPeer member(clock.options(f, 2), [lobby](Client& c) { c.join_lobby(lobby); });
    ASSERT_TRUE(member.running());
    ASSERT_EQ(unlink((f.temp.path + "/" + lobby_file(steam_test::kApp, lobby)).c_str()), 0);
    clock.advance(250);
    auto kicked = member.next(512);
    ASSERT_TRUE(kicked);
    EXPECT_EQ(kicked->as<LobbyKicked_t>().lobby, lobby);
    auto own = owner.wait_for<LobbyKicked_t>(1);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].lobby, lobby);
    EXPECT_EQ(owner->lobby(), 0u);
    EXPECT_EQ(owner->member_count(lobby), 0);
}

} // namespace
