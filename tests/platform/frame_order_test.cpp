// The order tables: hooks run where their step's table puts their module, whatever the
// order they were added in, and names the tables do not give are refused.
#include "platform/core/frame_hooks.h"
#include "platform/core/frame_order.h"
#include "platform/core/modules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <stdexcept>
#include <string>
#include <vector>

namespace tc {
namespace {

TEST(FrameOrderTest, HooksRunInTheTableOrderOfTheirStep) {
    FrameHooks hooks;
    std::vector<std::string> ran;
    // Added last first; a module's own hooks keep the order they were added in.
    hooks.endOfFrame.Add("tools", [&] { ran.push_back("tools"); });
    hooks.endOfFrame.Add("audio", [&] { ran.push_back("audio"); });
    hooks.endOfFrame.Add("camera shake", [&] { ran.push_back("shake 1"); });
    hooks.endOfFrame.Add("ui", [&] { ran.push_back("ui"); });
    hooks.endOfFrame.Add("camera shake", [&] { ran.push_back("shake 2"); });
    hooks.endOfFrame.Run();
    EXPECT_EQ(ran, (std::vector<std::string>{"shake 1", "shake 2", "ui", "audio", "tools"}));

    float stepped = 0;
    hooks.physicsStep.Add("physics", [&](float dt) { stepped += dt; });
    hooks.physicsStep.Run(0.02f);
    EXPECT_FLOAT_EQ(stepped, 0.02f);
}

TEST(FrameOrderTest, AHookUnderANameItsStepDoesNotListIsRefused) {
    FrameHooks hooks;
    // "audio" is a module, but not one of the pointer step's.
    EXPECT_THROW(hooks.pointer.Add("audio", [] {}), std::logic_error);
    EXPECT_THROW(hooks.render.Add("no such module", [] {}), std::logic_error);
    EXPECT_TRUE(hooks.pointer.empty());
    EXPECT_TRUE(hooks.render.empty());
}

TEST(FrameOrderTest, ModulesStartInTheTableOrderStopReversedAndAnUnnamedOneIsAnError) {
    std::vector<std::string> log;
    ModuleTable table;
    // Registered out of order, as static initialisers across files would.
    for (const char* name : {"ui", "input", "pointer"})
        table.Register(
            name, [&log, name](FrameHooks&) { log.push_back(std::string("start ") + name); },
            [&log, name] { log.push_back(std::string("stop ") + name); });
    FrameHooks hooks;
    table.StartAll(hooks);
    table.StopAll();
    EXPECT_EQ(log, (std::vector<std::string>{"start input", "start pointer", "start ui", "stop ui", "stop pointer",
                                             "stop input"}));

    log.clear();
    table.Register("wobble", [&log](FrameHooks&) { log.push_back("start wobble"); });
    try {
        table.StartAll(hooks);
        FAIL() << "a module the order table does not name started";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("\"wobble\""), std::string::npos) << e.what();
    }
    EXPECT_TRUE(log.empty()) << "no module starts when one is unnamed";
}

TEST(FrameOrderTest, EveryHookedModuleIsAModule) {
    // A step's table names modules of the module table, or the stand-ins for the
    // windowed driver and for tools.
    for (FrameStep step : {FrameStep::input, FrameStep::physicsStep, FrameStep::pointer, FrameStep::animate,
                           FrameStep::render, FrameStep::endOfFrame})
        for (std::string_view name : FrameStepOrder(step)) {
            bool module = name == "renderer" || name == "tools";
            for (std::string_view m : frame_order::kModules) module = module || m == name;
            EXPECT_TRUE(module) << FrameStepName(step) << " names \"" << name << "\"";
        }
}

TEST(FrameOrderTest, TheArchitecturePageListsTheModulesInTheirStartingOrder) {
    // docs/architecture.md: "Modules start when an engine is made, in the order of
    // `frame_order::kModules`: `input`, `scene data`, ...; they stop ..."
    std::ifstream in(TOYCUBE_SOURCE_DIR "/docs/architecture.md");
    std::stringstream page;
    page << in.rdbuf();
    const std::string text = page.str();
    const size_t from = text.find("Modules start when an engine is made");
    ASSERT_NE(from, std::string::npos);
    const size_t colon = text.find("kModules`:", from), end = text.find("; they stop", from);
    ASSERT_LT(colon, end);
    std::vector<std::string> listed;
    for (size_t at = text.find('`', colon + 10); at < end; at = text.find('`', at)) {
        const size_t close = text.find('`', at + 1);
        listed.push_back(text.substr(at + 1, close - at - 1));
        at = close + 1;
    }
    std::vector<std::string> modules(std::begin(frame_order::kModules), std::end(frame_order::kModules));
    EXPECT_EQ(listed, modules);
}

}  // namespace
}  // namespace tc
