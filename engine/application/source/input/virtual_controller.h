#pragma once
// A controller scripts assemble from others: named buttons and axes, each
// fed by buttons, axes or axis components of other controllers through
// value ranges mapped one onto the other.
#include "input/input_controller.h"

#include <string>
#include <vector>

struct ConnectionEnd {
    InputController* controller = nullptr;
    int button = -1;
    int axis = -1;
    int component = 0;
};

// One argument of a token-form "connect", as the script gave it.
struct ConnectToken {
    enum class Kind { text, number, other } kind = Kind::other;
    std::string text;
    float number = 0.0f;
};

class VirtualController : public kvl::ScriptReference<VirtualController, InputController> {
public:
    static constexpr uint32_t TYPE_ID = 0xAEA6F065;
    static constexpr const char* TYPE_NAME = "VirtualController";
    static void register_script_methods(kvl::script::ClassBinding<VirtualController>& binding);

    // Nested: the network layer has a Connection of its own.
    struct Connection {
        ConnectionEnd source;
        ConnectionEnd destination;
        float source_from = 0.0f, source_to = 1.0f;
        float destination_from = 0.0f, destination_to = 1.0f;
    };

    explicit VirtualController(std::string name) : _name(std::move(name)) {}

    std::string type() const override { return "virtual"; }
    std::string name() const override { return _name; }
    void update() override;
    void set_enabled(bool enabled) override;
    void controller_destroyed(InputController* controller) override;

    // The index of the named button or axis, made when there is none.
    int add_button(kvl::idstring name);
    int add_axis(kvl::idstring name);
    void clear_connections() { _connections.clear(); }
    // The two-name form: the source's button and/or axis of that name to ours.
    void connect_names(InputController* source, kvl::idstring source_name, kvl::idstring destination_name);
    // The token form: ends read left to right, source side first.
    void connect_tokens(InputController* source, const std::vector<ConnectToken>& tokens);
    const std::vector<Connection>& connections() const { return _connections; }

private:
    struct Side {
        std::vector<ConnectionEnd> ends;
        float from = 0.0f, to = 1.0f;
    };
    void commit(const std::vector<Side>& sides);
    bool valid(const ConnectionEnd& end) const;
    void apply_connections();

    std::vector<Connection> _connections;
    std::string _name;
};
