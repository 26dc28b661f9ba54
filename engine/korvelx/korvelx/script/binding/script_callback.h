#pragma once
// A script function kept by engine code with the arguments to call it with.
#include "korvelx/script/binding/script_ref.h"

#include <string>
#include <vector>

namespace kvl {

class ScriptCallback {
public:
    ScriptCallback() = default;
    explicit ScriptCallback(const ScriptRef& function) : _function(function) {}
    ~ScriptCallback() { release(); }
    ScriptCallback(const ScriptCallback&) = default;
    ScriptCallback& operator=(const ScriptCallback&) = default;
    ScriptCallback(ScriptCallback&&) noexcept = default;
    ScriptCallback& operator=(ScriptCallback&&) noexcept = default;

    // Keeps the text as the next argument.
    void add_string_argument(const std::string& text);
    // Calls the function with the arguments. Nothing happens when the function
    // is gone with its interpreter, or when an argument is a handle to an
    // object that is gone or marked as garbage. The call is protected: a
    // script error leaves as LuaRuntimeError with its source lines and script
    // stack, and the caller's stack is as it was.
    void call();
    // Frees the arguments, then the function (nothing while the interpreters
    // shut down).
    void release();

    const ScriptRef& function() const { return _function; }
    // The stored arguments, in call order.
    std::vector<ScriptRef>& arguments() { return _arguments; }
    const std::vector<ScriptRef>& arguments() const { return _arguments; }

private:
    ScriptRef _function;
    std::vector<ScriptRef> _arguments;
};

class ScriptCallbackList : public std::vector<ScriptCallback> {
public:
    // Releases every callback in order and frees the storage.
    void clear();
    // Clears the list and deletes it.
    static void destroy(ScriptCallbackList* list);
};

} // namespace kvl
