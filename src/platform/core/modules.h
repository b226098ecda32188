// Modules: the subsystems every engine starts (input, physics, audio, the interface, ...).
//
// A module registers itself from a static initialiser of its own file:
//   static const bool kModule = RegisterModule("physics",
//       [](FrameHooks& hooks) { ...; hooks.physicsStep.Add("physics", ...); },
//       [] { ... });
// An engine starts every registered module when it is made, in the order of
// frame_order::kModules, and stops them in the reverse order when it goes (after its world).
// Starting a module that table does not name is an error (std::logic_error, before any
// module starts). Depends on frame_hooks.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tc {

struct FrameHooks;

class ModuleTable {
public:
    using Start = std::function<void(FrameHooks&)>;
    using Stop = std::function<void()>;

    bool Register(std::string name, Start start, Stop stop = {});
    // Starts every registered module in the table's order; throws std::logic_error naming
    // the first registered module the order table does not name.
    void StartAll(FrameHooks& hooks);
    // Stops the started modules, last started first.
    void StopAll();

    // The modules every engine starts.
    static ModuleTable& Global();

private:
    struct Module {
        std::string name;
        Start start;
        Stop stop;
    };
    std::vector<Module> modules_;
    std::vector<size_t> started_;  // indices into modules_, in starting order
};

inline bool RegisterModule(std::string name, ModuleTable::Start start, ModuleTable::Stop stop = {}) {
    return ModuleTable::Global().Register(std::move(name), std::move(start), std::move(stop));
}

}  // namespace tc
