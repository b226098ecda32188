// Toycube: the game.
//
//   toycube                                   play in a window
//   toycube --screenshot FILE [--frames N] [--scene NAME] [--scenario FILE [--shots DIR] [--report FILE]]
//                                             render offscreen and write a PNG
//   --size WxH                                the window's size (540x960 unless given)
//   toycube --headless [--scenario FILE] [--report FILE]
//                                             play without a window (a scripted scenario,
//                                             or the start scene for a few seconds), print
//                                             or write the report
//   toycube --check-data [--list-toys]        load every scene and template, report every error
//                                             (and list every toy class with the cubes it sits on)
#include "platform/app/scenario.h"
#include "platform/app/windowed.h"
#include "platform/app/check_data.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace {

int usage() {
    std::fputs(
        "usage: toycube                          play in a window\n"
        "       toycube --screenshot FILE [--frames N] [--scene NAME] [--scenario FILE [--shots DIR] [--report FILE]]\n"
        "       toycube --headless [--scenario FILE] [--report FILE]\n"
        "       toycube --check-data [--list-toys]\n"
        "       --size WxH (with a window or --screenshot): the window's size, 540x960 unless given\n",
        stderr);
    return 2;
}

// Without a window and without a scenario: the start scene plays for a few seconds.
int headlessFlow(const std::string& reportPath) {
    nlohmann::json scenario = {{"steps", {{{"seconds", 3}}}}};
    nlohmann::json report;
    int code = tc::Scenario::Run(scenario, report);
    std::string text = report.dump(2);
    if (reportPath.empty()) {
        std::cout << text << "\n";
    } else if (FILE* f = std::fopen(reportPath.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    } else {
        std::fprintf(stderr, "toycube: cannot write report %s\n", reportPath.c_str());
        return 2;
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    tc::WindowedOptions window;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--headless") headless = true;
        else if (a == "--check-data") {
            bool toyList = false;
            for (int j = i + 1; j < argc; ++j)
                if (std::string_view(argv[j]) == "--list-toys") toyList = true;
                else return usage();
            return tc::CheckData(std::cout, {}, toyList);
        }
        else if (a == "--scenario") ok = value(window.scenarioPath);
        else if (a == "--report") ok = value(window.reportPath);
        else if (a == "--shots") ok = value(window.shotsFolder);
        else if (a == "--screenshot") ok = value(window.screenshotPath);
        else if (a == "--scene") ok = value(window.startScene);
        else if (a == "--size") {
            std::string n;
            ok = value(n);
            int w = 0, h = 0;
            char tail = 0;
            ok = ok && std::sscanf(n.c_str(), "%dx%d%c", &w, &h, &tail) == 2 && w >= 64 && h >= 64 && w <= 8192 &&
                 h <= 8192;
            window.width = w;
            window.height = h;
        } else if (a == "--frames") {
            std::string n;
            ok = value(n);
            char* end = nullptr;
            long frames = ok ? std::strtol(n.c_str(), &end, 10) : 0;
            ok = ok && end && *end == '\0' && frames >= 1 && frames <= 100000;
            window.frames = int(frames);
        } else {
            ok = false;
        }
        if (!ok) return usage();
    }
    if (headless) {
        if (!window.screenshotPath.empty() || !window.startScene.empty()) return usage();
        if (!window.scenarioPath.empty()) return tc::Scenario::Run(window.scenarioPath, window.reportPath);
        return headlessFlow(window.reportPath);
    }
    return tc::RunWindowed(window);
}
