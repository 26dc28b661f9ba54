// The sample as the player sees it after the world has come to rest: the
// heads-up display over the world (the title from the project database,
// the crate icon and the count of crates pushed), the walker seen from the
// camera that follows it from frame 302, and that camera set on the ball
// by the test, behind and above it and with its line of sight out of the
// crates. The display's rectangles come from the sample's own gui
// definition; the camera's numbers from its camera definition; the walker's
// box from the walker's description.
#include "sample_data.h"
#include "sample_screenshot.h"
#include "sample_view_camera.h"
#include "sample_world_run.h"

#include <gtest/gtest.h>

#include "font_page_raster.h"
#include "sample_walker_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace sample_view_test {

using sample_world_test::Pose;
using sample_world_test::SampleWorld;
using sample_world_test::line_of;
using sample_world_test::pushed_count;
using sample_world_test::type_of;
namespace fs = std::filesystem;
using Vec = std::array<double, 3>;

// A rectangle of the display in pixels from the screen's top left.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The x, y, w and h of the node named `name` (name_s) in the definition.
Box layout_box(const std::string& definition, const std::string& name) {
    const size_t at = definition.find("name_s=\"" + name + "\"");
    if (at == std::string::npos)
        return {};
    const size_t open = definition.rfind('<', at), close = definition.find('>', at);
    const std::string node = definition.substr(open, close - open);
    const auto number = [&](const char* key) {
        const size_t found = node.find(std::string(" ") + key + "=\"");
        return found == std::string::npos ? 0 : std::atoi(node.c_str() + found + 4);
    };
    return {number("x"), number("y"), number("w"), number("h")};
}

// The value of the sample's string of that id.
std::string sample_string(const std::string& strings, const std::string& id) {
    const std::string key = "id=\"" + id + "\" value=\"";
    const size_t at = strings.find(key);
    if (at == std::string::npos)
        return {};
    const size_t from = at + key.size();
    return strings.substr(from, strings.find('"', from) - from);
}

class SampleView : public SampleWorld {
protected:
    std::string sample_file(const std::string& path) const { return read_file(fs::path(KVL_SAMPLE_DIR) / path); }
};

// In frame 250, over the rested stack: the screenshot and what the display's
// texts hold.
const std::string display_in_frame_250 = R"lua(
local view_render, shot_taken = render, false
function render()
    view_render()
    if test_frame == 250 and not shot_taken then
        shot_taken = true
        Application:screenshot("hud250.tga")
        local hud = require("sample_hud")
        print("[test] title " .. hud.parts.title:text())
        print("[test] count " .. hud.parts.count:text())
    end
end
)lua";

// Inside the card the display's layout gives, the text pixels lie in the
// title's and the count's rectangles and are letters: each glyph cell (a run
// of columns with text, between empty columns) is less than 60 % filled,
// where a solid block would fill it. The icon shows its texels, the card its
// colour, and the world goes on around the card.
TEST_F(SampleView, TheDisplayShowsTheTitleTheIconAndTheCountInsideItsLayout) {
    run_sample(253, "hud", display_in_frame_250);
    const std::string title = sample_string(sample_file("db/strings/sample.xml"), "sample_title");
    ASSERT_FALSE(title.empty());
    EXPECT_GE(console->index_of("INF", "[test] title " + title), 0) << last_output;
    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "hud250.tga"))) << last_output;

    const std::string definition = sample_file("db/gui/hud.xml");
    const Box card = layout_box(definition, "card"), title_box = layout_box(definition, "title"),
              icon = layout_box(definition, "icon"), count = layout_box(definition, "count");
    ASSERT_GT(card.w * card.h, 0);
    ASSERT_LE(card.x + card.w, int(shot.width));
    ASSERT_LE(card.y + card.h, int(shot.height));
    // The card's colour, 0 to 255, as the definition writes it.
    const size_t colour_at = definition.find("Color(", definition.find("name_s=\"card\""));
    std::istringstream colour_text(definition.substr(colour_at + 6));
    double card_rgb[3];
    char comma;
    colour_text >> card_rgb[0] >> comma >> card_rgb[1] >> comma >> card_rgb[2];
    const auto is_card = [&](int x, int y) {
        for (int c = 0; c < 3; ++c)
            if (std::fabs(shot.channel(uint32_t(x), uint32_t(y), c) - card_rgb[c] * 255.0) > 3.0)
                return false;
        return true;
    };

    // Every pixel of the card outside the icon: the card's colour or text in
    // the title or the count.
    for (int y = card.y; y < card.y + card.h; ++y)
        for (int x = card.x; x < card.x + card.w; ++x)
            if (!icon.holds(x, y) && !is_card(x, y)) {
                EXPECT_TRUE(title_box.holds(x, y) || count.holds(x, y)) << "text at " << x << "," << y;
            }

    // The glyph cells: from the text's left, each letter's advance wide and
    // one line high, in the sample font's own metrics.
    const kvl_test::FontPageDescription font = kvl_test::sample_font();
    const auto fill_of = [&](int left, int top, int width, int height) {
        int filled = 0;
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                filled += is_card(x, y) ? 0 : 1;
        return double(filled) / double(width * height);
    };
    const auto expect_letters = [&](const Box& box, const std::string& text) {
        int pen = box.x;
        for (char code : text) {
            const kvl_test::FontPageGlyph* glyph = font.find(code);
            ASSERT_NE(glyph, nullptr) << code;
            const double fill = fill_of(pen, box.y, glyph->xadvance, font.line_height);
            if (code != ' ') {
                EXPECT_GT(fill, 0.0) << "no ink for " << code;
                EXPECT_LT(fill, 0.6) << "a block for " << code;
            }
            pen += glyph->xadvance;
        }
        EXPECT_LE(pen, box.x + box.w) << text;
    };
    expect_letters(title_box, title);
    const size_t count_at = line_of(*console, "[test] count ");
    ASSERT_LT(count_at, console->lines().size());
    expect_letters(count, console->lines()[count_at].text.substr(13));

    // The icon's texels at its rectangle, one to one.
    const kvl_test::SampleImage image = kvl_test::sample_icon_image();
    ASSERT_EQ(icon.w, int(image.width));
    ASSERT_EQ(icon.h, int(image.height));
    for (uint32_t ty = 0; ty < image.height; ty += 3)
        for (uint32_t tx = 0; tx < image.width; tx += 3)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(shot.channel(uint32_t(icon.x) + tx, uint32_t(icon.y) + ty, c), image.at(tx, ty)[c], 3)
                    << "icon texel " << tx << "," << ty;

    // Just outside the card: the world, not the card.
    EXPECT_FALSE(is_card(card.x + card.w + 2, card.y + card.h / 2));
    EXPECT_FALSE(is_card(card.x + card.w / 2, card.y + card.h + 2));
}

// The display's count against the bodies' own log: in frame 240 the crates
// that moved more than 10 cm from where they lay in frame 119, before the
// push. The count survives the save and load of frame 300. In frame 320 the
// test moves the top crates of the outer columns 3 m aside, and in frame 340
// every crate: the count grows by those of them that did not count yet, and
// then all eleven count.
TEST_F(SampleView, TheCountIsTheCratesMovedMoreThanTenCentimetres) {
    run_sample(360, "count", R"lua(
local view_update = update
local function crates()
    local found = {}
    for _, body in ipairs(World:find_bodies("sphere", Vector3(0, 0, 0), 100000)) do
        local unit = body:unit()
        if unit ~= nil and unit:type() == "crate" then found[#found + 1] = body end
    end
    return found
end
local function move(body)
    local p = body:position()
    print(string.format("[test] moving crate %.9g %.9g %.9g", p.x, p.y, p.z))
    body:set_position(p + Vector3(0, 300, 0))
end
function update(time, delta)
    view_update(time, delta)
    if test_frame == 320 then
        for _, side in ipairs({-1, 1}) do
            local top
            for _, body in ipairs(crates()) do
                local p = body:position()
                if p.x * side > 55 and (top == nil or p.z > top:position().z) then top = body end
            end
            move(top)
        end
    elseif test_frame == 340 then
        print("[test] moving every crate")
        for _, body in ipairs(crates()) do move(body) end
    end
end
)lua");
    const std::vector<Pose> before = sample_world_test::poses(*console, 119, "body");
    const std::vector<Pose> after = sample_world_test::poses(*console, 240, "body");
    ASSERT_EQ(before.size(), 13u) << last_output;
    ASSERT_EQ(after.size(), 13u);
    const auto distance = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    };
    std::vector<std::string> counted;
    for (const Pose& was : before) {
        if (type_of(was.name) != "crate")
            continue;
        const Pose& is = *std::find_if(after.begin(), after.end(), [&](const Pose& p) { return p.name == was.name; });
        const double d = distance(is.position, was.position);
        EXPECT_TRUE(d > 10.5 || d < 9.5) << "too near the limit to tell: " << was.line;
        if (d > 10.0)
            counted.push_back(is.name);
    }
    const int moved = int(counted.size());
    EXPECT_EQ(pushed_count(*console, line_of(*console, "[world] frame 240 body")), moved) << last_output;
    const size_t first_move = line_of(*console, "[test] moving crate");
    EXPECT_EQ(pushed_count(*console, first_move), moved) << last_output;

    // The two crates of frame 320, by their places in frame 240.
    int added = 0;
    for (size_t i = first_move; i < first_move + 2 && i < console->lines().size(); ++i) {
        std::istringstream in(console->lines()[i].text.substr(20));
        std::array<double, 3> place{};
        in >> place[0] >> place[1] >> place[2];
        ASSERT_FALSE(in.fail()) << console->lines()[i].text;
        const Pose* nearest = nullptr;
        for (const Pose& pose : after)
            if (type_of(pose.name) == "crate" && (!nearest || distance(pose.position, place) < distance(nearest->position, place)))
                nearest = &pose;
        ASSERT_LT(distance(nearest->position, place), 1.0) << console->lines()[i].text;
        added += std::find(counted.begin(), counted.end(), nearest->name) == counted.end() ? 1 : 0;
    }
    EXPECT_EQ(added, 2);
    EXPECT_EQ(pushed_count(*console, line_of(*console, "[test] moving every crate")), moved + added) << last_output;
    EXPECT_EQ(pushed_count(*console, console->lines().size()), 11) << last_output;
}

// In frame 360, the walker standing where it started and the camera behind
// it at rest: the screenshot, the camera's eye, a point ahead of it and its
// field of view, and where the walker stands.
const std::string walker_in_frame_360 = R"lua(
local view_render, shot_taken = render, false
function render()
    view_render()
    if test_frame == 360 and not shot_taken then
        shot_taken = true
        Application:screenshot("walker360.tga")
        local camera = sample_world.camera
        local eye, ahead, p = camera:position(), camera:position() + camera:new_rotation():y() * 100, sample_walker.position()
        print(string.format("[test] camera %.9g %.9g %.9g %.9g %.9g %.9g %.9g", eye.x, eye.y, eye.z, ahead.x, ahead.y,
            ahead.z, camera:fov()))
        print(string.format("[test] walker %.9g %.9g %.9g", p.x, p.y, p.z))
    end
end
)lua";

// The box of the walker's meshes in its standing pose, from its description:
// each bone's place is the sum of its parents' (no bone is turned), each
// mesh hangs from its bone and reaches `size` to every side.
struct WalkerBox {
    Vec low{1e30, 1e30, 1e30}, high{-1e30, -1e30, -1e30};
};

WalkerBox walker_box(const std::vector<std::string>& meshes) {
    const kvl_test::SceneObjects objects = kvl_test::sample_walker_objects();
    const auto place = [&](const std::string& name) {
        Vec at{0, 0, 0};
        for (std::string bone = name; !bone.empty();) {
            const auto node = std::find_if(objects.nodes.begin(), objects.nodes.end(),
                                           [&](const kvl_test::SceneNode& n) { return n.name == bone; });
            if (node == objects.nodes.end())
                break;
            at = {at[0] + node->position.x, at[1] + node->position.y, at[2] + node->position.z};
            bone = node->parent;
        }
        return at;
    };
    WalkerBox box;
    for (const kvl_test::SceneMesh& mesh : objects.meshes) {
        if (!meshes.empty() && std::find(meshes.begin(), meshes.end(), mesh.name) == meshes.end())
            continue;
        const Vec bone = place(mesh.parent);
        for (int k = 0; k < 3; ++k) {
            const double centre = bone[size_t(k)] + (k == 0 ? mesh.position.x : k == 1 ? mesh.position.y : mesh.position.z);
            box.low[size_t(k)] = std::min(box.low[size_t(k)], centre - mesh.size);
            box.high[size_t(k)] = std::max(box.high[size_t(k)], centre + mesh.size);
        }
    }
    return box;
}

// The pixel rectangle a box standing at `at` covers on the screen.
Box projected(const sample_view_camera::TestCamera& camera, const WalkerBox& box, const Vec& at) {
    long left = 1L << 30, top = 1L << 30, right = -(1L << 30), bottom = -(1L << 30);
    for (int corner = 0; corner < 8; ++corner) {
        const Vec point{at[0] + (corner & 1 ? box.high[0] : box.low[0]), at[1] + (corner & 2 ? box.high[1] : box.low[1]),
                        at[2] + (corner & 4 ? box.high[2] : box.low[2])};
        const auto p = camera.pixel(point);
        left = std::min(left, p[0]);
        right = std::max(right, p[0]);
        top = std::min(top, p[1]);
        bottom = std::max(bottom, p[1]);
    }
    return {int(left), int(top), int(right - left + 1), int(bottom - top + 1)};
}

// The walker seen by the camera that follows it: outside the display's
// card, its body's blue and its head's skin lie inside the rectangle the test projects the walker's box
// to with the camera's logged eye, direction and field of view; the blue
// pixels fill the torso's own projected rectangle from side to side and from
// top to bottom (within 2 pixels), so the picture has the walker's size too.
TEST_F(SampleView, TheWalkersPixelsLieWhereItsBoxProjects) {
    run_sample(362, "walker_box", walker_in_frame_360);
    EXPECT_LT(line_of(*console, "[camera] following walker"), console->lines().size()) << last_output;
    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "walker360.tga"))) << last_output;
    const size_t camera_at = line_of(*console, "[test] camera "), walker_at = line_of(*console, "[test] walker ");
    ASSERT_LT(camera_at, console->lines().size());
    ASSERT_LT(walker_at, console->lines().size());
    std::istringstream camera_line(console->lines()[camera_at].text.substr(14));
    std::istringstream walker_line(console->lines()[walker_at].text.substr(14));
    Vec eye{}, ahead{}, at{};
    double fov = 0;
    camera_line >> eye[0] >> eye[1] >> eye[2] >> ahead[0] >> ahead[1] >> ahead[2] >> fov;
    walker_line >> at[0] >> at[1] >> at[2];
    ASSERT_FALSE(camera_line.fail() || walker_line.fail()) << last_output;
    const sample_view_camera::TestCamera camera(eye, ahead, fov, shot.width, shot.height);
    const Box whole = projected(camera, walker_box({}), at);
    const Box torso = projected(camera, walker_box({"torso"}), at);
    ASSERT_GT(whole.w * whole.h, 0);

    const auto blue = [&](int x, int y) {
        return shot.channel(uint32_t(x), uint32_t(y), 2) - shot.channel(uint32_t(x), uint32_t(y), 0) > 100;
    };
    const auto skin = [&](int x, int y) {
        const int r = shot.channel(uint32_t(x), uint32_t(y), 0), g = shot.channel(uint32_t(x), uint32_t(y), 1),
                  b = shot.channel(uint32_t(x), uint32_t(y), 2);
        return r > 150 && g > 120 && g > b && r > b + 30;
    };
    int blues = 0, skins = 0;
    int left = int(shot.width), right = -1, top = int(shot.height), bottom = -1;
    const Box slack{whole.x - 2, whole.y - 2, whole.w + 4, whole.h + 4};
    // The display's card (its icon has the head's colours) is over the world.
    const Box card = layout_box(sample_file("db/gui/hud.xml"), "card");
    ASSERT_GT(card.w * card.h, 0);
    for (int y = 0; y < int(shot.height); ++y)
        for (int x = 0; x < int(shot.width); ++x) {
            const bool is_blue = blue(x, y), is_skin = skin(x, y);
            if ((!is_blue && !is_skin) || card.holds(x, y))
                continue;
            EXPECT_TRUE(slack.holds(x, y)) << "walker colour at " << x << "," << y << " outside " << whole.x << ","
                                           << whole.y << " " << whole.w << "x" << whole.h;
            if (is_skin) {
                ++skins;
                continue;
            }
            ++blues;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    EXPECT_GT(blues, 100);
    EXPECT_GT(skins, 20);
    EXPECT_NEAR(left, torso.x, 2);
    EXPECT_NEAR(right, torso.x + torso.w - 1, 2);
    EXPECT_NEAR(top, torso.y, 2);
    EXPECT_NEAR(bottom, torso.y + torso.h - 1, 2);
}

// The ball, held where the test puts it: on open ground facing +x, then
// 150 cm in front of the crate nearest to -y on the ground, facing -y, so
// that its back looks at the crate. Each place is held 117 frames; the
// camera's eye and target, the ball's place and axes and the bodies are
// logged at the end of each.
const std::string follow_the_ball = R"lua(
local view_update = update
local function vec(v) return string.format("%.9g %.9g %.9g", v.x, v.y, v.z) end
local function body_of(type)
    local found = {}
    for _, body in ipairs(World:find_bodies("sphere", Vector3(0, 0, 0), 100000)) do
        local unit = body:unit()
        if unit ~= nil and unit:type() == type then found[#found + 1] = body end
    end
    return found
end
-- Held there by the test in each frame, still.
local function place(position, forward)
    local ball = body_of("ball")[1]
    ball:set_position(position)
    ball:set_rotation(Rotation:look_at(forward, Vector3(0, 0, 1)))
    ball:set_velocity(Vector3(0, 0, 0))
    ball:set_angular_velocity(Vector3(0, 0, 0))
end
local function log_view(frame)
    local view = require("sample_camera").view
    local ball = body_of("ball")[1]:unit()
    print(string.format("[test] frame %d view %s %s %s %s", frame, vec(ball:get_objects("*")[1]:position()), vec(ball:rotation():y()),
        vec(view:position()), vec(view:target_position())))
    sample_world.log_bodies(frame)
    Application:screenshot(string.format("view%d.tga", frame))
end
local held
function update(time, delta)
    view_update(time, delta)
    if test_frame == 305 then
        -- The run's second load (frames 303 and 304) made the ball anew.
        local sample_camera = require("sample_camera")
        sample_camera.follow(sample_camera.first_of("ball"))
        held = Vector3(300, -400, 40)
    elseif test_frame == 420 then
        log_view(420)
        for _, crate in ipairs(body_of("crate")) do
            local p = crate:position()
            if p.z < 60 and held.x == 300 or p.z < 60 and p.y - 150 < held.y then held = Vector3(p.x, p.y - 150, 40) end
        end
    elseif test_frame == 537 then
        log_view(537)
    end
    if held ~= nil then place(held, held.x == 300 and Vector3(1, 0, 0) or Vector3(0, -1, 0)) end
end
)lua";

struct View {
    Vec ball{}, forward{}, eye{}, target{};
};

bool view_line(const shell_test::GameConsole& console, int frame, View& view) {
    const std::string prefix = "[test] frame " + std::to_string(frame) + " view ";
    for (const auto& line : console.lines())
        if (line.text.rfind(prefix, 0) == 0) {
            std::istringstream in(line.text.substr(prefix.size()));
            for (Vec* v : {&view.ball, &view.forward, &view.eye, &view.target})
                in >> (*v)[0] >> (*v)[1] >> (*v)[2];
            return !in.fail();
        }
    return false;
}

// Where the camera definition puts the eye: 800 cm behind the ball along its
// backward axis, flattened, and 300 cm above its origin; it looks 50 cm
// above the origin.
constexpr double behind = 800, above = 300, looked_above = 50;

Vec wanted_eye(const View& view) {
    const double length = std::hypot(view.forward[0], view.forward[1]);
    return {view.ball[0] - behind * view.forward[0] / length, view.ball[1] - behind * view.forward[1] / length,
            view.ball[2] + above};
}

// Where the segment from a to b enters the crate's box, as a fraction, or -1.
double enters_crate(const Pose& crate, const Vec& a, const Vec& b) {
    const Vec x{crate.rotation[0], crate.rotation[1], crate.rotation[2]};
    const Vec z{crate.rotation[3], crate.rotation[4], crate.rotation[5]};
    const Vec y{z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    double enter = 0.0, leave = 1.0;
    for (const Vec& axis : {x, y, z}) {
        double o = 0, d = 0;
        for (int k = 0; k < 3; ++k) {
            o += (a[k] - crate.position[k]) * axis[k];
            d += (b[k] - a[k]) * axis[k];
        }
        const double half = kvl_test::sample_crate_half_side;
        if (std::fabs(d) < 1e-12) {
            if (std::fabs(o) > half)
                return -1.0;
            continue;
        }
        double t0 = (-half - o) / d, t1 = (half - o) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    return enter <= leave ? enter : -1.0;
}

// On open ground the eye stands where the definition says, behind and above
// the ball, and looks at the point above it. Behind the crate, the wanted
// eye lies beyond the crate; the eye stays behind and above the ball but in
// front of the crate, outside every crate, with nothing between it and the
// ball.
TEST_F(SampleView, TheCameraFollowsBehindAndAboveAndKeepsOutOfTheCrates) {
    run_sample(540, "follow", follow_the_ball);
    EXPECT_LT(line_of(*console, "[camera] following ball_"), console->lines().size()) << last_output;
    View open, blocked;
    ASSERT_TRUE(view_line(*console, 420, open)) << last_output;
    ASSERT_TRUE(view_line(*console, 537, blocked)) << last_output;

    const Vec eye = wanted_eye(open);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(open.eye[k], eye[k], 1.0) << "eye axis " << k;
        EXPECT_NEAR(open.target[k], open.ball[k] + (k == 2 ? looked_above : 0.0), 1.0) << "target axis " << k;
    }

    const std::vector<Pose> bodies = sample_world_test::poses(*console, 537, "body");
    ASSERT_EQ(bodies.size(), 13u);
    const Vec wanted = wanted_eye(blocked);
    bool wanted_blocked = false;
    for (const Pose& body : bodies) {
        if (type_of(body.name) != "crate")
            continue;
        wanted_blocked = wanted_blocked || enters_crate(body, blocked.ball, wanted) >= 0.0;
        EXPECT_LT(enters_crate(body, blocked.ball, blocked.eye), 0.0) << "between the ball and the eye: " << body.line;
        EXPECT_LT(enters_crate(body, blocked.eye, blocked.eye), 0.0) << "the eye inside: " << body.line;
    }
    EXPECT_TRUE(wanted_blocked) << "the wanted eye is in the open: the test does not test";
    // Behind: on the side of the ball its forward axis points away from; above it.
    double along = 0;
    for (int k = 0; k < 2; ++k)
        along += (blocked.eye[k] - blocked.ball[k]) * blocked.forward[k];
    EXPECT_LT(along, -1.0);
    EXPECT_GT(blocked.eye[2], blocked.ball[2]);
}

} // namespace sample_view_test
