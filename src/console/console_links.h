// Scene-data glue for console controls, so a console's data can answer its controls
// without code of its own:
//   ConsoleItemEvents  runs designer-bound calls (a click sound, a light) when an item
//                      raises its activate, change or deactivate notification.
//   ConsoleCounter     shows a push button's count in binary on a row of lamps (lamp i lit
//                      when bit i of the count is set), so the presses can be read off.
//   ConsoleHeading     feeds a heading display the heading of a transform (its turn about
//                      the world's vertical axis, in degrees), every frame.
// Depends on console_item.h, console_items.h and the type registry's event lists.
#pragma once

#include "console/console_items.h"
#include "platform/scene/registry.h"

namespace tc::game {

class ConsoleItemEvents final : public Behaviour {
public:
    Ref<ConsoleItem> item;
    EventList onActivate;
    EventList onChange;
    EventList onDeactivate;
    // The notifications heard so far, for scenarios and tests.
    int32_t activations = 0;
    int32_t changes = 0;
    int32_t deactivations = 0;

    ConsoleItemEvents() = default;
    ConsoleItemEvents(const ConsoleItemEvents& o)
        : Behaviour(o), item(o.item), onActivate(o.onActivate), onChange(o.onChange), onDeactivate(o.onDeactivate) {}
    void OnEnable() override;
    void OnDisable() override;

private:
    void activated(ConsoleItem*) {
        ++activations;
        onActivate.Invoke();
    }
    void changed(ConsoleItem*) {
        ++changes;
        onChange.Invoke();
    }
    void deactivated(ConsoleItem*) {
        ++deactivations;
        onDeactivate.Invoke();
    }
    Ref<ConsoleItem> subscribed_;
};

class ConsoleCounter final : public Behaviour {
public:
    Ref<ConsoleItemButton> button;
    std::vector<Ref<GameObject>> lamps;  // lowest bit first
    void LateUpdate() override;
};

class ConsoleHeading final : public Behaviour {
public:
    Ref<ConsoleItemDirection> display;
    Ref<Transform> source;
    void LateUpdate() override;
};

}  // namespace tc::game
