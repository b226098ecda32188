// The engine's include rule (docs/architecture.md): an engine file includes its own
// module and modules of lower layers only, and nothing under src/platform/ includes game
// code. The layers are read from the table in docs/architecture.md, so the page and the
// check cannot drift apart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Module name -> layer, from the rows "| 2 | `audio`, `graphics`, `physics` | ... |" of the
// page's "## Layers" section.
std::map<std::string, int> ReadLayers(const fs::path& page) {
    std::map<std::string, int> layers;
    std::ifstream in(page);
    std::string line;
    bool inLayers = false;
    while (std::getline(in, line)) {
        // Any other second-level heading ends the section. A "### " heading does not, since its
        // third character is not a space. The heading must match exactly, with nothing after it.
        if (line.rfind("## ", 0) == 0) inLayers = line == "## Layers";
        // "| <digits> | <names> |"
        if (!inLayers || line.rfind("| ", 0) != 0) continue;
        // If the second bar is missing, npos is passed on to next, so the one test below covers
        // both bars.
        const size_t bar = line.find('|', 2), next = bar == std::string::npos ? bar : line.find('|', bar + 1);
        if (next == std::string::npos) continue;
        // For "| 2 | `audio` | ... |" the bar is at 4, so this takes 2 characters, "2 ". The space
        // is allowed below and does not trouble stoi.
        const std::string number = line.substr(2, bar - 2);
        // Drops the header row and the dashes under it. At least one digit is required because
        // stoi throws on a text of blanks.
        if (number.empty() || number.find_first_not_of("0123456789 ") != std::string::npos ||
            number.find_first_of("0123456789") == std::string::npos)
            continue;
        const int layer = std::stoi(number);
        const std::string names = line.substr(bar + 1, next - bar - 1);
        // Takes the names between pairs of backticks and goes on after each closing one, so commas
        // and plain words between them are passed over.
        for (size_t at = names.find('`'); at != std::string::npos; at = names.find('`', at)) {
            const size_t end = names.find('`', at + 1);
            if (end == std::string::npos) break;
            layers[names.substr(at + 1, end - at - 1)] = layer;
            at = end + 1;
        }
    }
    return layers;
}

// The two first path parts of an include of ours, #include "top/sub...", or false.
bool IncludeOf(const std::string& line, std::string& top, std::string& sub) {
    // Blanks are allowed before the '#', after it and before the quote, as the preprocessor allows
    // them.
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return false;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return false;
    at = line.find_first_not_of(" \t", at + 7);
    // Includes in angle brackets end here, as does "include_next", whose next character is an
    // underscore.
    if (at == std::string::npos || line[at] != '"') return false;
    const size_t close = line.find('"', at + 1);
    if (close == std::string::npos) return false;
    const std::string path = line.substr(at + 1, close - at - 1);
    const size_t slash = path.find('/');
    // A quoted name without a folder tells nothing about a module, so it is not checked.
    if (slash == std::string::npos) return false;
    top = path.substr(0, slash);
    const size_t slash2 = path.find('/', slash + 1);
    // "platform/core/world.h" gives "platform" and "core". With a single slash the second part is
    // the file name: "toys/switches.h" gives "toys" and "switches.h".
    sub = path.substr(slash + 1, slash2 == std::string::npos ? std::string::npos : slash2 - slash - 1);
    return true;
}

// Every include in `src` (the src/ folder) that breaks the rule, as "file:line: what".
std::vector<std::string> Violations(const fs::path& src, const std::map<std::string, int>& layers) {
    std::set<std::string> game;  // the folders of src/ other than platform/
    // Read from the disk, so a new game folder is covered without a list to update.
    for (const auto& e : fs::directory_iterator(src))
        if (e.is_directory() && e.path().filename() != "platform") game.insert(e.path().filename().string());

    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(src / "platform")) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), src / "platform");
        // The first folder below platform/. A file lying directly in platform/ gives its own file
        // name here, and is reported unless the table lists that name.
        const std::string module = rel.begin()->string();
        const std::string file = "src/platform/" + rel.generic_string();
        auto own = layers.find(module);
        // Without a layer there is nothing to compare with, so the file is reported once and its
        // includes are not read.
        if (own == layers.end()) {
            out.push_back(file + ": module \"" + module + "\" has no layer in docs/architecture.md");
            continue;
        }
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::string top, sub;
            if (!IncludeOf(line, top, sub)) continue;
            const std::string where = file + ":" + std::to_string(n) + ": ";
            if (game.count(top)) {
                out.push_back(where + "includes game code \"" + top + "/" + sub + "\"");
            } else if (top == "platform" && sub != module) {
                // Includes within the same module never get here. A module of the same layer
                // breaks the rule too, hence >= below: physics and audio, both 2, may not include
                // each other.
                auto other = layers.find(sub);
                if (other == layers.end())
                    out.push_back(where + "includes module \"" + sub + "\", which has no layer");
                else if (other->second >= own->second)
                    out.push_back(where + module + " (layer " + std::to_string(own->second) + ") includes " + sub +
                                  " (layer " + std::to_string(other->second) + ")");
            }
        }
    }
    return out;
}

// One violation per line, for the message of a failing check.
std::string Lines(const std::vector<std::string>& v) {
    std::ostringstream s;
    for (const auto& l : v) s << l << "\n";
    return s.str();
}

TEST(LayersTest, EngineIncludesPointDownTheLayers) {
    // The macro has to be defined by the build as the root folder of the sources.
    const fs::path root = TOYCUBE_SOURCE_DIR;
    const auto layers = ReadLayers(root / "docs" / "architecture.md");
    // Stops here if the table was not read; otherwise nearly every engine file would be reported
    // as having no layer, which hides the real cause.
    ASSERT_GE(layers.size(), 10u) << "the layer table of docs/architecture.md was not found";
    ASSERT_EQ(layers.at("core"), 0);
    const auto bad = Violations(root / "src", layers);
    EXPECT_TRUE(bad.empty()) << Lines(bad);
}

TEST(LayersTest, TheCheckCatchesAnUpwardIncludeASidewaysOneAndGameCode) {
    // The process id keeps test runs at the same time out of each other's folders; the removal
    // clears what an earlier run with the same id may have left.
    const fs::path src = fs::temp_directory_path() / ("toycube-layers-" + std::to_string(::getpid()));
    fs::remove_all(src);
    fs::create_directories(src / "platform" / "core");
    fs::create_directories(src / "platform" / "physics");
    fs::create_directories(src / "platform" / "audio");
    fs::create_directories(src / "toys");
    // The stream is a temporary, so the file is written out and closed by the end of the
    // statement, before Violations() reads it.
    auto write = [&](const fs::path& p, const std::string& text) { std::ofstream(src / p) << text; };
    // In each engine file the first include is allowed and the second breaks the rule in its own
    // way: upward, sideways, and into game code behind some indentation.
    write("platform/core/world.cpp", "#include \"platform/core/world.h\"\n#include \"platform/physics/ray.h\"\n");
    write("platform/physics/body.cpp", "#include \"platform/core/math.h\"\n#include \"platform/audio/clip.h\"\n");
    write("platform/audio/clip.cpp", "#include <vector>\n  #include \"toys/switches.h\"\n");
    // Game code may include the engine, and the walk covers platform/ only, so this file must add
    // nothing.
    write("toys/switches.cpp", "#include \"platform/audio/clip.h\"\n");
    const auto bad = Violations(src, {{"core", 0}, {"audio", 2}, {"physics", 2}});
    // Removed before the checks, so the folder is gone even when one of them fails.
    fs::remove_all(src);
    EXPECT_EQ(bad.size(), 3u) << Lines(bad);
    const std::string all = Lines(bad);
    EXPECT_NE(all.find("src/platform/core/world.cpp:2: core (layer 0) includes physics (layer 2)"), std::string::npos) << all;
    EXPECT_NE(all.find("src/platform/physics/body.cpp:2: physics (layer 2) includes audio (layer 2)"), std::string::npos) << all;
    EXPECT_NE(all.find("src/platform/audio/clip.cpp:2: includes game code \"toys/switches.h\""), std::string::npos) << all;
}

}  // namespace
