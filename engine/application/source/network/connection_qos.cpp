#include "network/connection.h"

#include "lua.h"

namespace {
void set_qos_number(lua_State* L, int table, const char* key, double value) {
    lua_pushnumber(L, static_cast<lua_Number>(value));
    lua_setfield(L, table, key);
}
} // namespace

void Connection::qos(lua_State* L, int table) const {
    if (table < 0 && table > LUA_REGISTRYINDEX)
        table = lua_gettop(L) + table + 1;
    const ConnectionStatistics& s = _statistics;
    set_qos_number(L, table, "down_kbps", s.received_bytes().rate * 0.008);
    set_qos_number(L, table, "up_kbps", s.sent_bytes().rate * 0.008);
    set_qos_number(L, table, "ping", s.round_trip().average);
    set_qos_number(L, table, "packet_loss", s.loss().average);
    set_qos_number(L, table, "fps", s.updates().rate);
    set_qos_number(L, table, "unacknowledged", double(s.unacknowledged()));
    set_qos_number(L, table, "window", s.window());
    set_qos_number(L, table, "pending", double(_reliable->pending_count() + _ordered->pending_count()));
}
