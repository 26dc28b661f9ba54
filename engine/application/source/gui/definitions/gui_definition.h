#pragma once
// Gui definitions: named XML pieces of user interface from the project
// database ("gui" entries), built into a panel. Every object node becomes a
// child made by the panel's creator of that name and is configured from the
// node's attributes; "script" nodes and node texts run as Lua. One
// environment table per definition (reads fall through to the globals)
// holds "self" and the named objects, and becomes the script table of the
// definition's first object.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/convert.h"

#include "lua.h"

#include <string>

namespace kvl {
class Node;
}

namespace gui {

class Object;
class Panel;

// Builds the preloaded definition into the panel, then configures the
// result with the table at settings when there is one. Null (logged on
// "ERR") when the definition is being built already further up, or when it
// makes no object at its top level.
Object* create_gui(Panel& panel, lua_State* L, kvl::idstring name, int settings);

// The name at index of a gui definition for call ("Gui:preload"): a name of
// no "gui" entry of the main database is the script's mistake, a Lua error
// naming the call.
kvl::idstring definition_argument(lua_State* L, int index, const char* call);
// A new environment, the definition built into the panel with it, and the
// environment set as the first object's script table. Null, logged, when
// the definition makes no object at its top level.
Object* instantiate_definition(lua_State* L, kvl::idstring name, const kvl::Node& definition, Panel& panel);
// Builds the node's children into the panel; answers the first object made
// directly in it.
Object* build_from_xml(lua_State* L, Panel& panel, const kvl::Node& node, int environment);
// The node's attributes as a new table, handed to the object's configure.
void configure_from_xml(lua_State* L, Object& object, const kvl::Node& node, int environment);
// Runs the text with the environment as its globals, "self" and the one
// argument being the object. The results stay on the stack.
kvl::script::Stack run_definition_script(lua_State* L, const std::string& text, Object& self, int environment);

} // namespace gui
