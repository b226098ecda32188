// scene_fuzz: mutated copies of the game's own scene data, each loaded by the game's loader
// and played for a few frames. Run it from the sanitizer build to catch what a broken or
// hostile file could do to the game; a mutant either loads and plays or is refused with a
// message, and nothing crashes, hangs or leaks.
//
//   scene_fuzz [--mutants N] [--seed S] [--first I] [--frames F] [--assets DIR] [--quiet]
//
// Mutant i of seed S is the same on every run: `--first I --mutants 1` plays it again
// alone. Before each load the mutant is written to <work>/mutant.json beside a line naming
// it (<work>/mutant.txt), so a crash leaves both behind. Each mutant changes one file of a
// copy of the assets (a scene of the build list or a template, picked at random): half of
// them at the byte level (bits flipped, a stretch cut, doubled or overwritten), half as
// JSON (a value replaced by another kind, a number beyond the world, a long text, a deep
// nest, a value from elsewhere in the file, an entry doubled or dropped). The scene then
// loaded is the mutated one, or one whose data names the mutated template (through other
// templates too), with the shop's cubes and backgrounds owned and a random one chosen, so
// the loaders build it, and played with presses and drags at random points of the screen;
// the engine's caches are dropped before each load, and the engine itself every 20 mutants. At the end: "N mutants: L loaded and played, R refused".
#include "frame/keys.h"
#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/core/screen.h"
#include "platform/input/input.h"
#include "platform/prefs/player_prefs.h"
#include "platform/scene/scene.h"
#include "platform/scene/scene_data.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace tc;

namespace {

constexpr long kMutantsPerEngine = 20;

struct Options {
    long mutants = 1000;
    uint64_t seed = 1;
    long first = 0;
    int frames = 8;
    std::string assets = TOYCUBE_ASSET_DIR;
    bool quiet = false;
};

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
void writeAll(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// ---- mutations -------------------------------------------------------------------------------

using Rng = std::mt19937_64;

size_t below(Rng& rng, size_t n) { return n ? size_t(rng() % n) : 0; }

void mutateBytes(std::string& t, Rng& rng) {
    for (int n = below(rng, 4) == 0 ? 1 + int(below(rng, 4)) : 1; n > 0 && !t.empty(); --n) {
        const size_t at = below(rng, t.size());
        const size_t len = 1 + below(rng, std::min<size_t>(64, t.size() - at));
        switch (below(rng, 6)) {
            case 0: t[at] = char(t[at] ^ char(1u << below(rng, 8))); break;
            case 1: t.erase(at, len); break;
            case 2: t.insert(at, t.substr(at, len)); break;
            case 3: t[at] = "{}[]\",:0-e.\\ntf/*"[below(rng, 17)]; break;
            case 4: t.insert(at, 1, char(below(rng, 256))); break;
            default: t.resize(at); break;  // cut short
        }
    }
}

// A value of the same kind that the game may not expect (most mutants still load, so their
// play is tried), or now and then one of another kind.
json oddValue(Rng& rng, const json& v, const json& elsewhere) {
    static const double numbers[] = {0, -1, 1e-45, 0.5, 7, 31, 32, 255, 1e4, 2e4, 1e6, 2e6, 1e24, -1e38, 3e38,
                                     2147483647, 2147483648.0, -2147483649.0, 1e300};
    if (below(rng, 5) != 0) {
        if (v.is_number()) return numbers[below(rng, std::size(numbers))];
        if (v.is_boolean()) return !v.get<bool>();
        if (v.is_string()) {
            switch (below(rng, 4)) {
                case 0: return "";
                case 1: return std::string(1 + below(rng, 5000), char('a' + below(rng, 26)));
                case 2: return v.get<std::string>() + "/x";
                default: return elsewhere.is_string() ? elsewhere : json("");
            }
        }
    }
    switch (below(rng, 9)) {
        case 0: return nullptr;
        case 1: return json::object();
        case 2: return json::array();
        case 3: return numbers[below(rng, std::size(numbers))];
        case 4: return json::array({1e24, 1e24, 1e24});
        case 5: {
            json deep = json::array();
            for (size_t i = 0, n = 1 + below(rng, 200); i < n; ++i) deep = json::array({deep});
            return deep;
        }
        case 6: return json::array({0, 0, 0, 0, 0, 0, 0});
        case 7: return std::string(1 + below(rng, 100), 'x');
        default: return elsewhere;
    }
}

// Every value of the document, parents before children.
void collect(json& j, std::vector<json*>& out) {
    out.push_back(&j);
    if (j.is_object() || j.is_array())
        for (auto& v : j) collect(v, out);
}

bool mutateJson(std::string& text, Rng& rng) {
    json doc = json::parse(text, nullptr, false, /*ignore_comments=*/true);
    if (doc.is_discarded()) return false;
    std::vector<json*> values;
    collect(doc, values);
    for (int n = below(rng, 4) == 0 ? 2 : 1; n > 0; --n) {
        json* v = values[below(rng, values.size())];
        const json elsewhere = *values[below(rng, values.size())];
        if ((v->is_array() || v->is_object()) && !v->empty() && below(rng, 3) == 0) {
            // An entry doubled or dropped.
            if (v->is_array()) {
                const size_t i = below(rng, v->size());
                if (below(rng, 2)) v->insert(v->begin() + std::ptrdiff_t(i), (*v)[i]);
                else v->erase(i);
            } else {
                auto it = std::next(v->begin(), std::ptrdiff_t(below(rng, v->size())));
                if (below(rng, 2)) v->erase(it.key());
                else (*v)[it.key() + "_"] = it.value();
            }
        } else {
            *v = oddValue(rng, *v, elsewhere);
        }
        values.clear();
        collect(doc, values);
    }
    text = doc.dump(below(rng, 2) ? 2 : -1);
    return true;
}

// ---- which scene loads a file ------------------------------------------------------------------

struct Data {
    std::vector<std::string> scenes;              // of the build list
    std::vector<std::string> files;                // below the assets folder: scenes, then templates
    std::map<std::string, std::string> sceneFor;  // file -> a scene that loads it
};

Data index(const fs::path& root) {
    Data d;
    json build = json::parse(readAll(root / "scenes/build.json"), nullptr, false, true);
    for (const json& s : build["scenes"]) d.scenes.push_back(s.get<std::string>());
    std::map<std::string, std::string> texts;  // file -> text
    std::map<std::string, std::string> name;   // template file -> the names it goes by
    for (const std::string& s : d.scenes) {
        const std::string f = "scenes/" + s + ".json";
        texts[f] = readAll(root / f);
        d.files.push_back(f);
        d.sceneFor[f] = s;
    }
    for (auto& e : fs::recursive_directory_iterator(root / "templates")) {
        if (e.path().extension() != ".json") continue;
        const std::string f = e.path().lexically_relative(root).generic_string();
        texts[f] = readAll(e.path());
        name[f] = e.path().stem().string();
        d.files.push_back(f);
    }
    // A template is loaded by any file whose text names it, and so by whatever loads that file.
    std::map<std::string, std::set<std::string>> users;  // template file -> files naming it
    for (auto& [t, n] : name)
        for (auto& [f, text] : texts)
            if (f != t && (text.find("\"" + n + "\"") != std::string::npos || text.find("/" + n + "\"") != std::string::npos))
                users[t].insert(f);
    for (bool grew = true; grew;) {
        grew = false;
        for (auto& [t, us] : users) {
            if (d.sceneFor.count(t)) continue;
            for (const std::string& u : us)
                if (auto it = d.sceneFor.find(u); it != d.sceneFor.end()) {
                    d.sceneFor[t] = it->second;
                    grew = true;
                    break;
                }
        }
    }
    return d;
}

// ---- one mutant --------------------------------------------------------------------------------

// Loads `scene` and plays a few frames; false when the load was refused. The engine's plans
// and templates are dropped first, so the mutated file is read again.
bool play(Engine& engine, const std::string& scene, Rng& rng, int frames) {
    scenedata::ClearCaches();
    for (int i = 0; i < 10; ++i) PlayerPrefs::SetInt(game::keys::Cube(i), game::keys::kYes);
    for (int i = 0; i < 4; ++i) PlayerPrefs::SetInt(game::keys::Bok(i), game::keys::kYes);
    PlayerPrefs::SetInt(game::keys::kCubeId, int32_t(below(rng, 10)));
    PlayerPrefs::SetInt(game::keys::kBokId, int32_t(below(rng, 4)));
    if (!SceneManager::LoadNow(scene)) return false;
    const float w = float(Screen::width()), h = float(Screen::height());
    for (int f = 0; f < frames; ++f) {
        auto& in = Input::Scripted();
        const Vector2 at(float(below(rng, size_t(w))), float(below(rng, size_t(h))));
        switch (below(rng, 4)) {
            case 0: in.MoveMouse(at); in.MouseDown(0); break;
            case 1: in.MoveMouse(at); in.MouseUp(0); break;
            case 2: in.MoveMouse(at); break;
            default: break;
        }
        engine.RunFrames(1, 1.0 / 60.0);
    }
    return true;
}

int run(const Options& o) {
    const fs::path work = fs::temp_directory_path() / fmt::format("toycube-fuzz-{}-{}", o.seed, ::getpid());
    const fs::path assets = work / "assets", user = work / "user";
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(o.assets, assets, fs::copy_options::recursive);
    Assets::SetRoot(assets.string());
    Log::SetStderr(false);
    const Data data = index(assets);
    long loaded = 0, refused = 0;
    std::optional<Engine> engine;
    for (long i = o.first; i < o.first + o.mutants; ++i) {
        Rng rng(o.seed * 1'000'003ull + uint64_t(i));
        const std::string& file = data.files[below(rng, data.files.size())];
        const std::string original = readAll(assets / file);
        std::string text = original;
        const bool asJson = below(rng, 4) != 0 && mutateJson(text, rng);
        if (!asJson) mutateBytes(text, rng);
        auto it = data.sceneFor.find(file);
        const std::string scene = it != data.sceneFor.end() ? it->second : data.scenes[below(rng, data.scenes.size())];
        writeAll(work / "mutant.txt", fmt::format("seed {} mutant {}: {} ({}), scene {}\n", o.seed, i, file,
                                                  asJson ? "as JSON" : "bytes", scene));
        writeAll(work / "mutant.json", text);
        writeAll(assets / file, text);
        // A fresh engine every few mutants: what the last ones left (templates the caches
        // forgot, objects kept across loads) goes with it.
        if (!engine || (i - o.first) % kMutantsPerEngine == 0) {
            engine.reset();
            fs::remove_all(user);
            engine.emplace(EngineOptions{user.string(), false});
        }
        Log::ClearCapture();
        (play(*engine, scene, rng, o.frames) ? loaded : refused)++;
        writeAll(assets / file, original);
        if (!o.quiet && (i - o.first + 1) % 1000 == 0)
            std::fprintf(stderr, "%ld mutants: %ld loaded and played, %ld refused\n", i - o.first + 1, loaded, refused);
    }
    engine.reset();
    std::printf("%ld mutants: %ld loaded and played, %ld refused\n", o.mutants, loaded, refused);
    fs::remove_all(work);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "scene_fuzz: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--mutants") o.mutants = std::atol(next());
        else if (a == "--seed") o.seed = std::strtoull(next(), nullptr, 10);
        else if (a == "--first") o.first = std::atol(next());
        else if (a == "--frames") o.frames = std::atoi(next());
        else if (a == "--assets") o.assets = next();
        else if (a == "--quiet") o.quiet = true;
        else {
            std::fprintf(stderr, "usage: scene_fuzz [--mutants N] [--seed S] [--first I] [--frames F] [--assets DIR] [--quiet]\n");
            return 2;
        }
    }
    return run(o);
}
