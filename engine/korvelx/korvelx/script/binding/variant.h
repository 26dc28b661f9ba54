#pragma once
// The engine's tagged value: anything a script value can be, held without a
// Lua state. Parameter bags map names to variants; variants are made from
// stack slots and pushed back onto any state.
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include "lua.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvl {

class ScriptReferenceBase;
class ScriptValueBase;

class Variant {
public:
    enum Tag : int32_t {
        NIL = 0,
        BOOLEAN = 1,
        INTEGER = 2,
        NUMBER = 3,
        STRING = 4,
        REFERENCE = 5,
        VALUE = 6,
        LIST = 7,
        MAP = 8,
    };
    using List = std::vector<Variant>;
    using Map = std::map<Variant, Variant>;

    Variant() = default;
    Variant(bool value) : _tag(BOOLEAN), _bool(value) {}
    Variant(int32_t value) : _tag(INTEGER), _integer(value) {}
    Variant(float value) : _tag(NUMBER), _number(value) {}
    Variant(const char* text) : _tag(STRING), _text(text) {}
    Variant(std::string text) : _tag(STRING), _text(std::move(text)) {}
    // A weak handle on the object (null gives a handle to no object).
    explicit Variant(ScriptReferenceBase* object);
    // Holds a clone of the value.
    explicit Variant(const ScriptValueBase& value);
    explicit Variant(List list);
    explicit Variant(Map map);
    // The value of a stack slot; nil above the top or for a null state.
    Variant(lua_State* L, int index);

    Variant(const Variant& other) { *this = other; }
    Variant& operator=(const Variant& other);
    ~Variant();

    Tag tag() const { return _tag; }
    bool is_nil() const { return _tag == NIL; }
    bool is_bool() const { return _tag == BOOLEAN; }
    bool is_string() const { return _tag == STRING; }
    bool is_reference() const { return _tag == REFERENCE; }
    bool is_vector() const { return _tag == LIST; }
    bool is_map() const { return _tag == MAP; }
    bool is_value(uint32_t type_id) const;
    // An integer or a number.
    bool is_numeric() const { return _tag == INTEGER || _tag == NUMBER; }

    bool as_bool() const;
    const std::string& as_string() const;
    const List& as_vector() const;
    const Map& as_map() const;
    int32_t as_int() const;
    float as_float() const;
    // The value as T; fails "is_value(T::TYPE_ID)" otherwise.
    template <class T>
    const T& as_value() const {
        KVL_CHECK(is_value(T::TYPE_ID));
        return static_cast<const T&>(*_value);
    }
    // The object cast to T, null when it is gone; fails "is_reference()" for
    // another tag.
    template <class T>
    T* as_reference() const {
        KVL_CHECK(is_reference());
        ScriptReferenceBase* object = reference_object();
        return object && object_is_a(object, T::TYPE_ID) ? static_cast<T*>(object) : nullptr;
    }

    // Pushes the value (nothing for an unknown tag; nil for a gone object).
    void push(lua_State* L) const;
    // Pushes key and value for a table store (a value that pushes nothing as
    // nil); pushes nothing and answers false when the key cannot index a
    // table (nil, NaN).
    static bool push_pair(lua_State* L, const Variant& key, const Variant& value);

    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }
    bool operator<(const Variant& other) const;

private:
    void reset();
    ScriptReferenceBase* reference_object() const;
    static bool object_is_a(ScriptReferenceBase* object, uint32_t type_id);
    void read_slot(lua_State* L, int index);

    Tag _tag = NIL;
    bool _bool = false;
    int32_t _integer = 0;
    std::string _text;
    float _number = 0.0f;
    WeakPointerProxy* _handle = nullptr; // one counted holder, or none
    ScriptValueBase* _value = nullptr;
    List* _list = nullptr;
    Map* _map = nullptr;
};

} // namespace kvl
