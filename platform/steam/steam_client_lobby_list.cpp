// Lists of the app's lobbies with their filters, and lobby data asked for
// by id.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/steam/steam_client.h"
#include "platform/steam/steam_log.h"

namespace platform::steam {

namespace {

constexpr int kLobbyListDefaultCount = 50;
constexpr size_t kLobbyListFilters = 64;

bool steam_lobby_compare(int order, int comparison) {
    switch (comparison) {
    case kLobbyCompareAtMost: return order <= 0;
    case kLobbyCompareBelow: return order < 0;
    case kLobbyCompareEqual: return order == 0;
    case kLobbyCompareAbove: return order > 0;
    case kLobbyCompareAtLeast: return order >= 0;
    default: return order != 0;
    }
}

// A lobby value read as a whole decimal number; nothing for other text.
std::optional<int64_t> steam_lobby_number(const std::string& text) {
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end || text[0] == ' ' || text[0] == '+')
        return std::nullopt;
    return value;
}

bool steam_lobby_filter_key(const std::string& key, int comparison) {
    return !key.empty() && key.size() <= kLobbyKeyBytes && comparison >= kLobbyCompareAtMost &&
           comparison <= kLobbyCompareNotEqual;
}

} // namespace

void Client::add_lobby_text_filter(const std::string& key, const std::string& value, int comparison) {
    if (!steam_lobby_filter_key(key, comparison) || value.size() > kLobbyValueBytes ||
        _list_filters.size() >= kLobbyListFilters)
        return;
    _list_filters.push_back({key, false, value, 0, comparison});
}

void Client::add_lobby_number_filter(const std::string& key, int value, int comparison) {
    if (!steam_lobby_filter_key(key, comparison) || _list_filters.size() >= kLobbyListFilters)
        return;
    _list_filters.push_back({key, true, {}, value, comparison});
}

void Client::add_lobby_slots_filter(int slots) {
    if (slots >= 0 && slots <= kLobbyMaxMembers)
        _list_slots = slots;
}

void Client::add_lobby_distance_filter(int) {}

void Client::add_lobby_result_count(int count) {
    if (count > 0)
        _list_count = count;
}

SteamAPICall_t Client::request_lobby_list() {
    // Filters serve one request.
    const auto filters = std::move(_list_filters);
    _list_filters.clear();
    const int slots = std::exchange(_list_slots, -1);
    const int count = std::exchange(_list_count, -1);
    _listed.clear();
    bool failed = false;
    const std::string folder = lobby_folder(app_id());
    auto files = _root->read_folder(folder, ".lobby", &failed);
    std::vector<LobbyRecord> found;
    for (auto& [name, bytes] : files) {
        std::string reason;
        auto lobby = parse_lobby(bytes.data(), bytes.size(), reason);
        if (lobby && name != lobby_file(app_id(), lobby->id).substr(folder.size() + 1)) {
            lobby.reset();
            reason = "a name not its id's";
        }
        if (!lobby) {
            warn_lobby(0, "platform::steam::Client::request_lobby_list skips a damaged lobby",
                       ": " + folder + "/" + name + " (" + reason + ")");
            continue;
        }
        if (lobby->type != kLobbyPublic || !lobby->joinable)
            continue;
        if (slots >= 0 && int(lobby->member_limit) - int(lobby->members.size()) < slots)
            continue;
        const bool matches = std::all_of(filters.begin(), filters.end(), [&](const LobbyListFilter& f) {
            const std::string* value = lobby->value(f.key);
            if (!value)
                return false;
            if (!f.number)
                return steam_lobby_compare(value->compare(f.text), f.comparison);
            auto number = steam_lobby_number(*value);
            return number && steam_lobby_compare(*number < f.value ? -1 : *number > f.value ? 1 : 0, f.comparison);
        });
        if (!matches)
            continue;
        // A lobby whose owner's process is gone is left until a member sweeps it.
        const LobbyMember* owner = lobby->member(lobby->owner);
        if (HeldLock::try_take(_root->path() + "/live/procs/" + owner->process + ".lock", false))
            continue;
        found.push_back(std::move(*lobby));
    }
    std::sort(found.begin(), found.end(), [](const LobbyRecord& a, const LobbyRecord& b) { return a.id < b.id; });
    const size_t most = size_t(count > 0 ? count : kLobbyListDefaultCount);
    if (found.size() > most)
        found.resize(most);
    for (auto& lobby : found) {
        _listed.push_back(lobby.id);
        remember_lobby(lobby);
    }
    LobbyMatchList_t answer;
    answer.count = uint32_t(_listed.size());
    return queue_call_result(LobbyMatchList_t::k_iCallback, &answer, sizeof answer, failed);
}

uint64_t Client::listed_lobby(int index) const {
    return index >= 0 && size_t(index) < _listed.size() ? _listed[size_t(index)] : 0;
}

bool Client::request_lobby_data(uint64_t lobby) {
    if (!is_lobby_id(lobby))
        return false;
    bool failed = false, missing = false;
    auto record = read_lobby(lobby, failed, missing);
    if (record)
        remember_lobby(*record);
    LobbyDataUpdate_t answer{lobby, lobby, uint8_t(record ? 1 : 0)};
    queue_callback(LobbyDataUpdate_t::k_iCallback, &answer, sizeof answer);
    return true;
}

} // namespace platform::steam
