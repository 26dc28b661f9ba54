#pragma once
// The engine's render-template database as models read it: the application
// installs one in the model render context once the templates are loaded at
// start-up, and takes it out before the database goes.
#include "korvelx/scene/model_render_context.h"
#include "korvelx/materials/render_template_database.h"

namespace kvl {

class TemplateDatabaseSource : public ModelTemplateSource {
public:
    explicit TemplateDatabaseSource(RenderTemplateDatabase& database) : _database(database) {}

    RenderTemplate* find(idstring name) override { return _database.find(name); }
    uint32_t generation() const override { return _database.generation(); }
    const std::vector<idstring>& technique_names() const override { return _database.techniques(); }

private:
    RenderTemplateDatabase& _database;
};

} // namespace kvl
