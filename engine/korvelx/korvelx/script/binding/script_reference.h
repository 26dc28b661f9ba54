#pragma once
// Engine objects that scripts hold by reference. Scripts never own them: a
// script handle is a weak handle that reads as dead once the object is gone.
//
// A bound class T derives from ScriptReference<T> (or ScriptReference<T, B>
// when it extends another bound class B) and declares
//     static constexpr uint32_t TYPE_ID = ...;
//     static constexpr const char* TYPE_NAME = "...";
// and optionally
//     static void register_script_methods(script::ClassBinding<T>& binding);
// Its first object constructed on the main thread (or before the main thread
// is registered) registers the class's binder with the interpreters.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/utility/rtti.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include "lua.h"

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace kvl {

class ScriptReferenceBase : public RTTI, public CanHaveWeakPointer {
public:
    static constexpr uint32_t TYPE_ID = CanHaveWeakPointer::TYPE_ID;

    ScriptReferenceBase() = default;
    // A copy is a new object: no extension, no cached userdata, no key.
    ScriptReferenceBase(const ScriptReferenceBase& other) : RTTI(other), CanHaveWeakPointer(other) {}
    ScriptReferenceBase& operator=(const ScriptReferenceBase&) { return *this; }
    // Releases the cached userdata and the extension through their
    // interpreters (nothing while the interpreters shut down).
    ~ScriptReferenceBase() override;

    uint32_t type_id() const override { return TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID; }
    // True for the object's own class id only.
    virtual bool is_script_class(uint32_t id) const { return id == TYPE_ID; }
    // Pushes the object's userdata with its class table as metatable.
    virtual void push(lua_State* L) = 0;

    // The push with the main-interpreter cache: in the main interpreter the
    // object always pushes as the same userdata.
    void push_weak_userdata(lua_State* L, int32_t class_index);
    // A new userdata on every push, for classes whose objects scripts own
    // (the cache would keep them reachable for ever).
    void push_plain_userdata(lua_State* L, int32_t class_index);

    // The object's key, drawn once from a process-wide counter starting at 1.
    uint32_t key();
    // The value scripts attach with "set_extension".
    ScriptRef& extension() { return _extension; }

private:
    ScriptRef _extension;
    ScriptRef _cached_userdata;
    uint32_t _key = 0;
};

namespace script {
template <class T>
class ClassBinding;
// Builds the class table of a reference class; defined in reference_class.h.
template <class T>
void bind_reference_class(lua_State* L);
} // namespace script

template <class T, class Base = ScriptReferenceBase>
class ScriptReference : public Base {
public:
    template <class... Args>
    ScriptReference(Args&&... args) : Base(std::forward<Args>(args)...) {
        register_script_class();
    }
    ScriptReference(const ScriptReference& other) : Base(other) { register_script_class(); }
    ScriptReference& operator=(const ScriptReference& other) {
        Base::operator=(other);
        return *this;
    }

    uint32_t type_id() const override { return T::TYPE_ID; }
    bool is_type(uint32_t id) const { return id == T::TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == T::TYPE_ID || Base::is_a(id); }
    bool is_script_class(uint32_t id) const override { return id == T::TYPE_ID; }
    void push(lua_State* L) override { this->push_weak_userdata(L, s_class_index); }

    // 0 until the class is first bound in an interpreter.
    static int32_t class_index() { return s_class_index; }
    static int32_t& class_index_slot() { return s_class_index; }
    static bool registered() { return s_registered.load(std::memory_order_acquire); }

    // Registers the class once, on the main thread or before there is one.
    static void register_script_class() {
        if (registered() || !ThreadRegistry::in_thread_or_unregistered(MAIN_THREAD))
            return;
        // Before a main thread is registered two threads may get here at once:
        // only the one that claims the flag records the binder.
        bool expected = false;
        if (!s_registered.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
            return;
        try {
            register_binder();
        } catch (...) {
            s_registered.store(false, std::memory_order_release);
            throw;
        }
    }

    // The binder: builds T's class table in L.
    static void bind(lua_State* L) { script::bind_reference_class<T>(L); }

private:
    static void register_binder();

    static inline int32_t s_class_index = 0;
    static inline std::atomic<bool> s_registered{false};
};

} // namespace kvl

template <class T, class Base>
void kvl::ScriptReference<T, Base>::register_binder() {
    LuaInterpreter::register_class(&ScriptReference::bind);
}

// The class table builder and the standard functions of reference classes.
#include "korvelx/script/binding/reference_class.h"
