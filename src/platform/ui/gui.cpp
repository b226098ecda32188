#include "platform/ui/gui.h"

#include "platform/core/events.h"
#include "platform/core/world.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tc {

namespace {

struct Pass {
    std::vector<GUI::Command> commands;  // the pass running, or the last one
    std::string text;                    // every command's text, back to back
    bool running = false;
    int buttons = 0;   // buttons asked for so far in this pass
    int hover = -1;    // by call order, from the pointer step
    int active = -1;   // pressed and held
    int clicked = -1;  // released over the pressed button: true in the next pass
    std::function<void()> overlay;
};

Pass& pass() {
    static Pass p;
    return p;
}

GUI::Command& add(GUI::Command::Kind kind, const Rect& r, std::string_view text, bool hover = false, bool active = false) {
    Pass& p = pass();
    GUI::Command c;
    c.kind = kind;
    c.rect = r;
    c.hover = hover;
    c.active = active;
    c.textBegin = uint32_t(p.text.size());
    c.textLength = uint32_t(text.size());
    p.text.append(text);
    return p.commands.emplace_back(c);
}

}  // namespace

void GUI::Label(const Rect& r, std::string_view text) {
    if (pass().running) add(Command::Kind::Label, r, text);
}

void GUI::Box(const Rect& r, std::string_view text) {
    if (pass().running) add(Command::Kind::Box, r, text);
}

void GUI::Box(const Rect& r, std::string_view text, Color fill) {
    if (!pass().running) return;
    Command& c = add(Command::Kind::Box, r, text);
    c.filled = true;
    c.fill = fill;
}

bool GUI::Button(const Rect& r, std::string_view text) {
    Pass& p = pass();
    if (!p.running) return false;
    int id = p.buttons++;
    add(Command::Kind::Button, r, text, p.hover == id, p.active == id);
    if (p.clicked != id) return false;
    p.clicked = -1;
    if (Events::Wanted("click")) Events::Record("click", {{"gui", text}});
    return true;
}

const std::vector<GUI::Command>& GUI::Commands() { return pass().commands; }

std::string_view GUI::TextOf(const Command& c) {
    const std::string& t = pass().text;
    if (c.textBegin > t.size()) return {};
    return std::string_view(t).substr(c.textBegin, c.textLength);
}

void GUI::RunPass(World& world) {
    Pass& p = pass();
    p.commands.clear();
    p.text.clear();
    p.buttons = 0;
    p.running = true;
    world.RunOnGUI();
    if (p.overlay) p.overlay();
    p.running = false;
    p.clicked = -1;  // a click on a button that is gone is dropped
}

void GUI::SetOverlay(std::function<void()> draw) { pass().overlay = std::move(draw); }

int GUI::ButtonAt(Vector2 point) {
    const Pass& p = pass();
    int id = p.buttons;
    // Later buttons are drawn over earlier ones: the last one under the point wins.
    for (size_t i = p.commands.size(); i-- > 0;) {
        const Command& c = p.commands[i];
        if (c.kind != Command::Kind::Button) continue;
        --id;
        const Rect& r = c.rect;
        if (point.x >= r.x && point.x < r.xMax() && point.y >= r.y && point.y < r.yMax()) return id;
    }
    return -1;
}

void GUI::SetHover(int button) { pass().hover = button; }
void GUI::PressButton(int button) { pass().active = button; }

bool GUI::ReleaseButton(int under) {
    Pass& p = pass();
    bool click = p.active >= 0 && p.active == under;
    if (click) p.clicked = p.active;
    p.active = -1;
    return click;
}

bool GUI::pressing() { return pass().active >= 0; }

void GUI::Reset() {
    Pass& p = pass();
    p.commands.clear();
    p.text.clear();
    p.running = false;
    p.buttons = 0;
    p.hover = p.active = p.clicked = -1;
}

}  // namespace tc
