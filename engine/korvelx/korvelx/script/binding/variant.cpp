#include "korvelx/script/binding/variant.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/script_value.h"

#include <algorithm>
#include <cstdint>

namespace kvl {

namespace {

// Tables convert only near the top of a conversion: a table and the tables
// directly inside it. Each thread that runs scripts converts on its own.
thread_local int t_conversion_depth = 0;
constexpr int MAX_CONVERSION_DEPTH = 3;

struct DepthScope {
    DepthScope() { ++t_conversion_depth; }
    ~DepthScope() { --t_conversion_depth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

WeakPointerProxy* take_holder(WeakPointerProxy* proxy) {
    WeakPointerLock hold;
    if (!proxy || !proxy->object)
        return nullptr;
    ++proxy->holders;
    return proxy;
}

} // namespace

Variant::Variant(ScriptReferenceBase* object) : _tag(REFERENCE) {
    if (object)
        _handle = object->acquire_proxy();
}

Variant::Variant(const ScriptValueBase& value) : _tag(VALUE), _value(value.clone()) {}

Variant::Variant(List list) : _tag(LIST), _list(new List(std::move(list))) {}

Variant::Variant(Map map) : _tag(MAP), _map(new Map(std::move(map))) {}

Variant::Variant(lua_State* L, int index) {
    DepthScope depth;
    if (!L)
        return;
    index = script::absolute_index(L, index);
    if (index > lua_gettop(L))
        return;
    read_slot(L, index);
}

void Variant::read_slot(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
        _tag = BOOLEAN;
        _bool = lua_toboolean(L, index);
        break;
    case LUA_TNUMBER:
        _tag = NUMBER;
        _number = static_cast<float>(lua_tonumber(L, index));
        break;
    case LUA_TSTRING: {
        _tag = STRING;
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        _text.assign(text, length);
        break;
    }
    case LUA_TUSERDATA:
        if (script::is_reference_userdata(L, index)) {
            _tag = REFERENCE;
            const uint32_t stored = script::handle_index(L, index);
            if (stored != script::NO_PROXY)
                _handle = take_holder(WeakPointerProxy::at(stored));
        } else if (ScriptValueBase* value = script::value_from_userdata(L, index)) {
            _tag = VALUE;
            _value = value;
        }
        break;
    case LUA_TTABLE:
        if (t_conversion_depth < MAX_CONVERSION_DEPTH) {
            _tag = LIST;
            _list = new List();
            const int length = static_cast<int>(lua_objlen(L, index));
            _list->reserve(static_cast<size_t>(length));
            lua_checkstack(L, 2);
            for (int i = 1; i <= length; ++i) {
                lua_rawgeti(L, index, i);
                _list->emplace_back(L, -1);
                lua_pop(L, 1);
            }
        }
        break;
    default:
        break; // nil, functions, threads, light userdata
    }
}

Variant& Variant::operator=(const Variant& other) {
    if (this == &other)
        return *this;
    // Copy first: other may live inside what this owns.
    ScriptValueBase* value = other._tag == VALUE && other._value ? other._value->clone() : nullptr;
    List* list = other._tag == LIST && other._list ? new List(*other._list) : nullptr;
    Map* map = other._tag == MAP && other._map ? new Map(*other._map) : nullptr;
    WeakPointerProxy* handle = other._tag == REFERENCE ? take_holder(other._handle) : nullptr;
    reset();
    _tag = other._tag;
    _bool = other._bool;
    _integer = other._integer;
    _number = other._number;
    _text = other._text;
    _handle = handle;
    _value = value;
    _list = list;
    _map = map;
    return *this;
}

Variant::~Variant() { reset(); }

void Variant::reset() {
    delete _value;
    _value = nullptr;
    delete _map;
    _map = nullptr;
    delete _list;
    _list = nullptr;
    WeakPointerProxy* handle = _handle;
    _handle = nullptr;
    // A last holder of a live object lets the object know.
    CanHaveWeakPointer::release_proxy(handle);
    _text.clear();
    _tag = NIL;
}

bool Variant::is_value(uint32_t type_id) const { return _tag == VALUE && _value && _value->is_a(type_id); }

bool Variant::as_bool() const {
    KVL_CHECK(is_bool());
    return _bool;
}

const std::string& Variant::as_string() const {
    KVL_CHECK(is_string());
    return _text;
}

const Variant::List& Variant::as_vector() const {
    KVL_CHECK(is_vector());
    return *_list;
}

const Variant::Map& Variant::as_map() const {
    KVL_CHECK(is_map());
    return *_map;
}

int32_t Variant::as_int() const {
    KVL_CHECK(is_numeric());
    if (_tag == INTEGER)
        return _integer;
    // Truncated toward zero like the scripts' own conversion: out of range
    // or NaN gives the smallest integer instead of undefined behaviour.
    const double number = _number;
    if (number > -2147483649.0 && number < 2147483648.0)
        return static_cast<int32_t>(number);
    return INT32_MIN;
}

float Variant::as_float() const {
    KVL_CHECK(is_numeric());
    return _tag == INTEGER ? static_cast<float>(_integer) : _number;
}

ScriptReferenceBase* Variant::reference_object() const {
    WeakPointerLock hold;
    return _handle && _handle->object ? static_cast<ScriptReferenceBase*>(_handle->object) : nullptr;
}

bool Variant::object_is_a(ScriptReferenceBase* object, uint32_t type_id) { return object->is_a(type_id); }

void Variant::push(lua_State* L) const {
    lua_checkstack(L, 3);
    switch (_tag) {
    case NIL:
        lua_pushnil(L);
        break;
    case BOOLEAN:
        lua_pushboolean(L, _bool);
        break;
    case INTEGER:
        lua_pushinteger(L, _integer);
        break;
    case NUMBER:
        lua_pushnumber(L, _number);
        break;
    case STRING:
        lua_pushlstring(L, _text.data(), _text.size());
        break;
    case REFERENCE:
        // An object marked as garbage still pushes.
        if (ScriptReferenceBase* object = reference_object())
            object->push(L);
        else
            lua_pushnil(L);
        break;
    case VALUE:
        if (_value)
            _value->push(L);
        else
            lua_pushnil(L);
        break;
    case LIST: {
        lua_newtable(L);
        const int table = lua_gettop(L);
        // Elements that push as nil leave no hole: the next takes their key.
        for (const Variant& element : *_list) {
            element.push(L);
            if (lua_gettop(L) == table)
                continue;
            if (lua_isnil(L, -1))
                lua_pop(L, 1);
            else
                lua_rawseti(L, table, static_cast<int>(lua_objlen(L, table)) + 1);
        }
        break;
    }
    case MAP: {
        lua_newtable(L);
        const int table = lua_gettop(L);
        // Table assignment in map order: of keys that push as equal Lua
        // values the later pair wins, a nil value included.
        for (const auto& [key, value] : *_map) {
            if (push_pair(L, key, value))
                lua_settable(L, table);
        }
        break;
    }
    }
}

bool Variant::push_pair(lua_State* L, const Variant& key, const Variant& value) {
    const int top = lua_gettop(L);
    key.push(L);
    const bool usable_key = lua_gettop(L) > top && !lua_isnil(L, -1) &&
                            !(lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) != lua_tonumber(L, -1));
    if (!usable_key) {
        lua_settop(L, top);
        return false;
    }
    value.push(L);
    if (lua_gettop(L) == top + 1)
        lua_pushnil(L);
    return true;
}

bool Variant::operator==(const Variant& other) const {
    if (_tag != other._tag)
        return false;
    switch (_tag) {
    case BOOLEAN:
        return _bool == other._bool;
    case INTEGER:
        return _integer == other._integer;
    case NUMBER:
        return _number == other._number;
    case STRING:
        return _text == other._text;
    case REFERENCE:
        return _handle == other._handle;
    case VALUE:
        return _value == other._value;
    case LIST:
        return *_list == *other._list;
    case MAP:
        return *_map == *other._map;
    default:
        return true;
    }
}

bool Variant::operator<(const Variant& other) const {
    if (_tag != other._tag)
        return _tag < other._tag;
    switch (_tag) {
    case BOOLEAN:
        return !_bool && other._bool;
    case INTEGER:
        return _integer < other._integer;
    case NUMBER:
        return _number < other._number;
    case STRING:
        return _text < other._text;
    case REFERENCE:
        return std::less<const void*>()(_handle, other._handle);
    case VALUE:
        return std::less<const void*>()(_value, other._value);
    case LIST:
        return std::lexicographical_compare(_list->begin(), _list->end(), other._list->begin(), other._list->end());
    case MAP:
        return std::lexicographical_compare(_map->begin(), _map->end(), other._map->begin(), other._map->end());
    default:
        return false;
    }
}

} // namespace kvl
