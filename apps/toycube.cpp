// Toycube: the game.
//
//   toycube                                   play (the headless flow until the window exists)
//   toycube --headless --scenario FILE [--report FILE]
//                                             play a scripted scenario, print or write the report
//   toycube --check-data                      load every scene and template, report every error
#include "platform/app/scenario.h"
#include "platform/scene/check_data.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace {

int usage() {
    std::fputs(
        "usage: toycube                          play\n"
        "       toycube --headless [--scenario FILE] [--report FILE]\n"
        "       toycube --check-data\n",
        stderr);
    return 2;
}

// Without a window: the start scene plays for a few seconds and the report is printed.
int headlessFlow(const std::string& reportPath) {
    nlohmann::json scenario = {{"steps", {{{"seconds", 3}}}}};
    nlohmann::json report;
    int code = tc::Scenario::Run(scenario, report);
    std::string text = report.dump(2);
    if (reportPath.empty()) std::cout << text << "\n";
    else if (FILE* f = std::fopen(reportPath.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenario, report;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--headless") continue;
        else if (a == "--check-data") return tc::CheckData(std::cout);
        else if (a == "--scenario") scenario = next();
        else if (a == "--report") report = next();
        else return usage();
    }
    if (!scenario.empty()) return tc::Scenario::Run(scenario, report);
    return headlessFlow(report);
}
