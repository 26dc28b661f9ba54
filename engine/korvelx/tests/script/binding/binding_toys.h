#pragma once
// Toy classes bound to Lua for the binding tests: a reference class with a few
// methods, a class whose objects scripts own, and a value class.
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/script_value.h"

#include <atomic>
#include <string>

namespace binding_test {

struct Pair {
    float a;
    float b;
};

class ToyPair : public kvl::ScriptValue<ToyPair, Pair> {
public:
    static constexpr uint32_t TYPE_ID = 0x70A11004;
    static constexpr const char* TYPE_NAME = "ToyPair";

    ToyPair() : ScriptValue(Pair{0.0f, 0.0f}) {}
    ToyPair(float a, float b) : ScriptValue(Pair{a, b}) {}

    std::string script_text() const { return "(" + std::to_string(int(a)) + "," + std::to_string(int(b)) + ")"; }
    float sum() const { return a + b; }

    static void register_script_methods(kvl::script::ClassBinding<ToyPair>& binding) {
        binding.method<&ToyPair::sum>("sum");
    }
};

class Toy : public kvl::ScriptReference<Toy> {
public:
    static constexpr uint32_t TYPE_ID = 0x70A11001;
    static constexpr const char* TYPE_NAME = "Toy";

    explicit Toy(int32_t size = 0) : _size(size) {}

    int32_t size() const { return _size; }
    void set_size(int32_t size) { _size = size; }
    std::string describe(const std::string& prefix, float scale) const {
        return prefix + std::to_string(static_cast<int>(static_cast<float>(_size) * scale));
    }
    // A member that throws, as engine code does on bad input.
    void fail(const std::string& text) { throw kvl::ErrorWithCStack(text); }
    Toy* self() { return this; }
    bool same(Toy* other) const { return other == this; }
    float weigh(const ToyPair& pair) const { return pair.a * static_cast<float>(_size); }

    static void register_script_methods(kvl::script::ClassBinding<Toy>& binding) {
        binding.property<&Toy::size>("size");
        binding.property_writer<&Toy::set_size>("set_size");
        binding.method<&Toy::describe>("describe");
        binding.method<&Toy::fail>("fail");
        binding.method<&Toy::self>("self");
        binding.method<&Toy::same>("same");
        binding.method<&Toy::weigh>("weigh");
    }

private:
    int32_t _size;
};

// A bound class derived from another bound class.
class BigToy : public kvl::ScriptReference<BigToy, Toy> {
public:
    static constexpr uint32_t TYPE_ID = 0x70A11002;
    static constexpr const char* TYPE_NAME = "BigToy";
    using kvl::ScriptReference<BigToy, Toy>::ScriptReference;
};

// Objects owned by scripts: pushed without the main-interpreter cache, and
// told when the last script handle is collected.
class OwnedToy : public kvl::ScriptReference<OwnedToy> {
public:
    static constexpr uint32_t TYPE_ID = 0x70A11003;
    static constexpr const char* TYPE_NAME = "OwnedToy";

    explicit OwnedToy(std::atomic<int>* releases = nullptr) : _releases(releases) {}
    void push(lua_State* L) override { push_plain_userdata(L, class_index()); }
    void on_script_release() override {
        if (_releases)
            ++*_releases;
    }

private:
    std::atomic<int>* _releases;
};

} // namespace binding_test
