#include "input/virtual_controller.h"

#include "input/input.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cmath>

int VirtualController::add_button(kvl::idstring name) {
    for (int i = 0; i < num_buttons(); ++i)
        if (button_name(i) == name) return i;
    add_buttons(1);
    const int index = num_buttons() - 1;
    name_button(index, name);
    return index;
}

int VirtualController::add_axis(kvl::idstring name) {
    for (int i = 0; i < num_axes(); ++i)
        if (axis_name(i) == name) return i;
    add_axes(1);
    const int index = num_axes() - 1;
    name_axis(index, name);
    return index;
}

bool VirtualController::valid(const ConnectionEnd& end) const {
    if (!end.controller) return false;
    if (end.button >= 0) return end.controller->has_button(end.button);
    return end.controller->has_axis(end.axis) && end.component >= 0 && end.component <= 2;
}

void VirtualController::connect_names(InputController* source, kvl::idstring source_name,
                                      kvl::idstring destination_name) {
    if (!source) return;
    const int source_button = source->button_index(source_name);
    const int source_axis = source->axis_index(source_name);
    if (source_button < 0 && source_axis < 0) {
        add_button(destination_name);
        return;
    }
    if (source_button >= 0) {
        Side from{{ConnectionEnd{source, source_button, -1, 0}}, 0.0f, 1.0f};
        Side to{{ConnectionEnd{this, add_button(destination_name), -1, 0}}, 0.0f, 1.0f};
        commit({from, to});
    }
    if (source_axis >= 0) {
        const int axis = add_axis(destination_name);
        Side from{{}, -1.0f, 1.0f}, to{{}, -1.0f, 1.0f};
        for (int component = 0; component < 3; ++component) {
            from.ends.push_back(ConnectionEnd{source, -1, source_axis, component});
            to.ends.push_back(ConnectionEnd{this, -1, axis, component});
        }
        commit({from, to});
    }
}

void VirtualController::connect_tokens(InputController* source, const std::vector<ConnectToken>& tokens) {
    if (!source) return;
    std::vector<Side> sides;
    size_t side_count = 0;
    bool malformed = false;
    size_t i = 0;
    const auto is_name = [&](size_t at) {
        return at < tokens.size() &&
               (tokens[at].kind == ConnectToken::Kind::text || tokens[at].kind == ConnectToken::Kind::number);
    };
    const auto is_number = [&](size_t at) { return at < tokens.size() && tokens[at].kind == ConnectToken::Kind::number; };
    while (i < tokens.size() && !malformed) {
        const ConnectToken& token = tokens[i];
        const bool on_source = side_count == 0;
        InputController* owner = on_source ? source : this;
        if (token.kind == ConnectToken::Kind::text && (token.text == "button" || token.text == "axis")) {
            const bool is_button = token.text == "button";
            if (!is_name(i + 1)) {
                malformed = true;
                break;
            }
            const ConnectToken& which = tokens[i + 1];
            int index;
            if (which.kind == ConnectToken::Kind::number) {
                index = static_cast<int>(which.number);
            } else {
                const kvl::idstring name(which.text.c_str());
                if (on_source)
                    index = is_button ? owner->button_index(name) : owner->axis_index(name);
                else
                    index = is_button ? add_button(name) : add_axis(name);
            }
            i += 2;
            Side side;
            if (is_button) {
                side.ends.push_back(ConnectionEnd{owner, index, -1, 0});
            } else {
                side.from = -1.0f;
                if (is_number(i)) {
                    side.ends.push_back(ConnectionEnd{owner, -1, index, static_cast<int>(tokens[i].number)});
                    ++i;
                } else {
                    for (int component = 0; component < 3; ++component)
                        side.ends.push_back(ConnectionEnd{owner, -1, index, component});
                }
            }
            // Sides beyond the second are counted, never stored.
            if (side_count < 2) sides.push_back(side);
            ++side_count;
        } else if (token.kind == ConnectToken::Kind::text && token.text == "range") {
            // A range before any end has no side to apply to.
            if (side_count == 0 || !is_number(i + 1) || !is_number(i + 2)) {
                malformed = true;
                break;
            }
            if (side_count <= 2) {
                sides.back().from = tokens[i + 1].number;
                sides.back().to = tokens[i + 2].number;
            }
            i += 3;
        } else {
            malformed = true;
        }
    }
    if (malformed) kvl::log_err << "[VirtualController] Malformed input to connect." << std::endl;
    if (side_count == 0) return;
    if (side_count != 2) {
        kvl::log_err << "[Connector] Did not get two parameters for connection." << std::endl;
        return;
    }
    commit(sides);
}

void VirtualController::commit(const std::vector<Side>& sides) {
    const Side& from = sides[0];
    const Side& to = sides[1];
    if (from.ends.size() != to.ends.size()) {
        kvl::log_err << "[Connector] Connection counts did not match." << std::endl;
        return;
    }
    // Equal ends would divide by zero at every update.
    if (from.from == from.to) {
        kvl::log_err << "[Connector] The source range's two ends are equal." << std::endl;
        return;
    }
    // The input manager's update applies the connections, on the loading
    // screen's thread too while the program connects on the main thread.
    Input* input = Input::instance();
    if (input)
        input->lock().enter();
    struct Leave {
        Input* input;
        ~Leave() {
            if (input)
                input->lock().leave();
        }
    } leave{input};
    for (size_t i = 0; i < from.ends.size(); ++i) {
        KVL_CHECK_MSG(valid(from.ends[i]), "Invalid connection; source button/axis/direction does not exist");
        KVL_CHECK_MSG(valid(to.ends[i]), "Invalid connection; destination button/axis/direction does not exist");
        _connections.push_back(Connection{from.ends[i], to.ends[i], from.from, from.to, to.from, to.to});
    }
}

void VirtualController::apply_connections() {
    // Every button and axis starts at rest, not only the connected ones: a
    // destination whose connection went with its source reads 0, too.
    for (int i = 0; i < num_buttons(); ++i) button(i).set_value(0.0f);
    for (int i = 0; i < num_axes(); ++i) axis(i).value = kvl::Vector3(0.0f, 0.0f, 0.0f);
    for (const Connection& c : _connections) {
        const float v = c.source.button >= 0 ? c.source.controller->button(c.source.button).value
                                             : c.source.controller->axis(c.source.axis).value[c.source.component];
        const float t = (v - c.source_from) / (c.source_to - c.source_from);
        const float out = c.destination_from + t * (c.destination_to - c.destination_from);
        if (c.destination.button >= 0) {
            InputButton& b = button(c.destination.button);
            if (out > b.value) b.set_value(out);
        } else {
            float& component = axis(c.destination.axis).value[c.destination.component];
            if (std::fabs(out) > std::fabs(component)) component = out;
        }
    }
}

void VirtualController::update() {
    begin_frame();
    if (!enabled()) {
        end_frame();
        return;
    }
    apply_connections();
    end_frame();
    base_step();
}

void VirtualController::set_enabled(bool enabled) {
    const bool was_enabled = this->enabled();
    InputController::set_enabled(enabled);
    if (!was_enabled && enabled) {
        begin_frame();
        apply_connections();
        end_frame();
    }
}

void VirtualController::controller_destroyed(InputController* controller) {
    if (controller == this) {
        _connections.clear();
        return;
    }
    std::erase_if(_connections, [controller](const Connection& c) {
        return c.source.controller == controller || c.destination.controller == controller;
    });
}
