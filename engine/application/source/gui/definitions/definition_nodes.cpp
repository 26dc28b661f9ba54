#include "gui/definitions/definition_nodes.h"

#include "gui/drawables/bitmap.h"
#include "gui/drawables/gradient.h"
#include "gui/drawables/multi_bitmap.h"
#include "gui/drawables/polygon.h"
#include "gui/drawables/polyline.h"
#include "gui/drawables/rect.h"
#include "gui/gui_panel.h"
#include "gui/text/text.h"
#include "gui/unit/gui_unit.h"
#include "gui/video/video.h"

namespace gui {

namespace {
namespace definition_kinds {

template <class Kind>
Object* make(Panel& panel) {
    return panel.create_child<Kind>(nullptr, 0);
}

Object* make_panel(Panel& panel) { return panel.create_panel(nullptr, 0); }

struct NodeKind {
    kvl::idstring name;
    Object* (*create)(Panel&);
};

const NodeKind kinds[] = {
    {kvl::idstring("panel"), make_panel},
    {kvl::idstring("rect"), make<Rect>},
    {kvl::idstring("bitmap"), make<Bitmap>},
    {kvl::idstring("multi_bitmap"), make<MultiBitmap>},
    {kvl::idstring("text"), make<Text>},
    {kvl::idstring("gradient"), make<Gradient>},
    {kvl::idstring("polyline"), make<Polyline>},
    {kvl::idstring("polygon"), make<Polygon>},
    {kvl::idstring("unit"), make<GuiUnit>},
    {kvl::idstring("video"), make<Video>},
};

} // namespace definition_kinds
} // namespace

Object* create_node_object(Panel& panel, kvl::idstring kind) {
    for (const definition_kinds::NodeKind& entry : definition_kinds::kinds)
        if (entry.name == kind)
            return entry.create(panel);
    return nullptr;
}

} // namespace gui
