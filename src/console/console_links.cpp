/*
 * Lets a console's items drive other scene objects through data alone. One behaviour listens to an
 * item's notifications between enable and disable, while the other two poll in LateUpdate, copying
 * a button's count onto lamps and a transform's heading into a display. The registrations at the
 * end expose the fields by name.
 */
#include "console/console_links.h"

namespace tc::game {

void ConsoleItemEvents::OnEnable() {
    ConsoleItem* it = item.get();
    if (!it) return;
    it->OnConsoleItemActivate += ConsoleEventHandler::Bind(this, &ConsoleItemEvents::activated);
    it->OnConsoleItemChange += ConsoleEventHandler::Bind(this, &ConsoleItemEvents::changed);
    it->OnConsoleItemDeactivate += ConsoleEventHandler::Bind(this, &ConsoleItemEvents::deactivated);
    // Remembers the item actually subscribed to, so OnDisable detaches from it even if `item` is
    // pointed elsewhere in the meantime.
    subscribed_ = it;
}

void ConsoleItemEvents::OnDisable() {
    ConsoleItem* it = subscribed_.get();
    subscribed_.reset();
    if (!it) return;
    it->OnConsoleItemActivate -= ConsoleEventHandler::Bind(this, &ConsoleItemEvents::activated);
    it->OnConsoleItemChange -= ConsoleEventHandler::Bind(this, &ConsoleItemEvents::changed);
    it->OnConsoleItemDeactivate -= ConsoleEventHandler::Bind(this, &ConsoleItemEvents::deactivated);
}

void ConsoleCounter::LateUpdate() {
    ConsoleItemButton* b = button.get();
    if (!b) return;
    const uint32_t count = uint32_t(b->count);
    for (size_t i = 0; i < lamps.size(); ++i) {
        GameObject* lamp = lamps[i].get();
        // The bound comes first because shifting a 32-bit value by 32 or more is undefined; later
        // lamps stay dark. A count of 5 (binary 101) lights lamps 0 and 2.
        const bool lit = i < 32 && (count >> i) & 1u;
        if (lamp && lamp->activeSelf() != lit) lamp->SetActive(lit);
    }
}

void ConsoleHeading::LateUpdate() {
    ConsoleItemDirection* d = display.get();
    Transform* t = source ? source.get() : transform()->root();
    if (!d || !t) return;
    Vector3 f = t->forward();
    // x before z makes +z read 0 and +x read 90, within -180..180.
    d->angle = std::atan2(f.x, f.z) * kRad2Deg;
}

TC_REGISTER(ConsoleItemEvents, "ConsoleItemEvents") {
    t.field("item", &ConsoleItemEvents::item);
    t.field("onActivate", &ConsoleItemEvents::onActivate);
    t.field("onChange", &ConsoleItemEvents::onChange);
    t.field("onDeactivate", &ConsoleItemEvents::onDeactivate);
    t.field("activations", &ConsoleItemEvents::activations);
    t.field("changes", &ConsoleItemEvents::changes);
    t.field("deactivations", &ConsoleItemEvents::deactivations);
}

TC_REGISTER(ConsoleCounter, "ConsoleCounter") {
    t.field("button", &ConsoleCounter::button);
    t.field("lamps", &ConsoleCounter::lamps);
}

TC_REGISTER(ConsoleHeading, "ConsoleHeading") {
    t.toy().field("display", &ConsoleHeading::display).required();
    t.field("source", &ConsoleHeading::source);
}

}  // namespace tc::game
