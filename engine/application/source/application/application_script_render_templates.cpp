// The render-template rows of "Application" and the members behind them: the
// render thread is idle before the templates change under it.
#include "application_script.h"

#include "application.h"
#include "render/render_interface.h"

#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/config/database/main_database.h"
#include "korvelx/korvel.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/lua_boundary.h"

#include <string>

namespace {

// The file of the project database's "render_template" entry of that name,
// else the name itself.
kvl::idstring render_template_file(const kvl::MainDatabase* database, const std::string& name) {
    if (database) {
        const kvl::DatabaseEntry& entry = database->lookup(kvl::idstring("render_template"), kvl::idstring::from_string(name));
        if (entry.valid()) {
            std::string path = database->root().empty() ? entry.file_name() : database->root() + "/" + entry.file_name();
            for (char& c : path)
                if (c == '/') c = '\\';
            return kvl::idstring::from_string(path);
        }
    }
    return kvl::idstring::from_string(name);
}

} // namespace

void Application::load_render_templates(const std::string& name) {
    if (_render_interface) _render_interface->flush_pipe(false, false);
    if (_engine) _engine->render_templates.load_config(render_template_file(_database.get(), name), 0);
}

void Application::unload_render_templates(const std::string& name) {
    if (_render_interface) _render_interface->flush_pipe(false, false);
    if (_engine) _engine->render_templates.unload_config(render_template_file(_database.get(), name));
}

namespace application_script {

namespace {

int load_render_templates(lua_State* L) {
    Application& app = self(L, "load_render_templates");
    // The file's name is interned on the way: 64 KiB or more is refused.
    app.load_render_templates(
        kvl::script::name_argument(L, 2, "Application:load_render_templates", "name").to_string());
    return 0;
}

int unload_render_templates(lua_State* L) {
    Application& app = self(L, "unload_render_templates");
    // The file's name is interned on the way: 64 KiB or more is refused.
    app.unload_render_templates(
        kvl::script::name_argument(L, 2, "Application:unload_render_templates", "name").to_string());
    return 0;
}

} // namespace

void add_render_template_rows(Rows& rows) {
    rows.push_back({"load_render_templates", kvl::lua_guarded<load_render_templates>});
    rows.push_back({"unload_render_templates", kvl::lua_guarded<unload_render_templates>});
}

} // namespace application_script
