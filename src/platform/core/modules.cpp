/*
 * Runs registered start functions in the order of frame_order::kModules, whatever order they
 * registered in. StartAll notes each module in started_ and StopAll walks that list backwards;
 * StartAll clears the list first, so stop the previous run before starting another.
 */
#include "platform/core/modules.h"

#include "platform/core/frame_hooks.h"
#include "platform/core/frame_order.h"

#include <fmt/format.h>

#include <stdexcept>

namespace tc {

bool ModuleTable::Register(std::string name, Start start, Stop stop) {
    modules_.push_back(Module{std::move(name), std::move(start), std::move(stop)});
    // The result exists so that a static initialiser has a value to store.
    return true;
}

void ModuleTable::StartAll(FrameHooks& hooks) {
    // All names are checked before anything starts, so a bad one leaves no module half way up.
    for (const Module& m : modules_) {
        bool named = false;
        for (std::string_view n : frame_order::kModules) named = named || n == m.name;
        if (!named)
            throw std::logic_error(
                fmt::format("module \"{}\" is not in the module order table (core/frame_order.h)", m.name));
    }
    started_.clear();
    for (std::string_view n : frame_order::kModules)
        for (size_t i = 0; i < modules_.size(); ++i)
            if (modules_[i].name == n) {
                // Recorded before the call, so StopAll still reaches a module whose start threw.
                started_.push_back(i);
                if (modules_[i].start) modules_[i].start(hooks);
            }
}

void ModuleTable::StopAll() {
    for (auto it = started_.rbegin(); it != started_.rend(); ++it)
        if (modules_[*it].stop) modules_[*it].stop();
    started_.clear();
}

ModuleTable& ModuleTable::Global() {
    // Created on first use, so registration from static initialisers works in whatever order files
    // initialise.
    static ModuleTable table;
    return table;
}

}  // namespace tc
