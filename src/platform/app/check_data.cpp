#include "platform/app/check_data.h"

#include "platform/app/engine.h"
#include "platform/scene/scene_data.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

namespace tc {

namespace fs = std::filesystem;

namespace {

bool readText(const fs::path& path, std::string& text) {
    std::error_code ec;
    if (fs::file_size(path, ec) > scenedata::kMaxFileBytes || ec) return false;
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
    return bool(in) || in.eof();
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

int check(std::ostream& out) {
    std::vector<std::string> errors;
    for (const std::string& p : Registry::problems()) errors.push_back("type registry: " + p);

    const std::vector<std::string> scenes = scenedata::SceneNames();
    std::vector<std::string> build;
    std::string error;
    if (!scenedata::ReadBuildList(build, error)) {
        errors.push_back(error);
    } else {
        std::set<std::string> files, listed;
        for (const std::string& s : scenes) files.insert(lower(s));
        for (const std::string& b : build) {
            if (!files.count(lower(b))) errors.push_back(fmt::format("scenes/build.json: there is no scene file scenes/{}.json", b));
            if (!listed.insert(lower(b)).second) errors.push_back(fmt::format("scenes/build.json: \"{}\" is listed twice", b));
        }
    }

    const fs::path root = Assets::Root();
    for (const std::string& s : scenes) {
        const std::string label = "scenes/" + s + ".json";
        std::string text;
        if (!readText(root / label, text)) {
            errors.push_back(label + " cannot be read");
            continue;
        }
        scenedata::PlanScene(text, label, errors);
    }

    const std::vector<std::string> templates = scenedata::TemplatePaths();
    for (const std::string& t : templates) {
        const std::string label = "templates/" + t + ".json";
        std::string text;
        if (!readText(root / label, text)) {
            errors.push_back(label + " cannot be read");
            continue;
        }
        size_t before = errors.size();
        scenedata::PlanTemplate(text, label, errors);
        // A file name in two folders is fine as long as every use names it by path.
        if (errors.size() == before && !Resources::LoadTemplate(t, error)) errors.push_back(label + ": " + error);
    }

    for (const std::string& e : errors) out << e << "\n";
    out << fmt::format("checked {} scenes and {} templates: {}\n", scenes.size(), templates.size(),
                       errors.empty() ? std::string("no problems") : fmt::format("{} problems", errors.size()));
    return errors.empty() ? 0 : 1;
}

}  // namespace

int CheckData(std::ostream& out, const std::string& assetsRoot) {
    const std::string oldRoot = Assets::Root();
    if (!assetsRoot.empty()) Assets::SetRoot(assetsRoot);
    int code = 0;
    if (Engine::Current()) {
        scenedata::ClearCaches();
        code = check(out);
        scenedata::ClearCaches();
    } else {
        std::string tmpl = (fs::temp_directory_path() / "toycube-check-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            out << "cannot make a temporary folder\n";
            Assets::SetRoot(oldRoot);
            return 1;
        }
        {
            Engine engine(EngineOptions{tmpl, false});
            code = check(out);
        }
        std::error_code ec;
        fs::remove_all(tmpl, ec);
    }
    Assets::SetRoot(oldRoot);
    return code;
}

}  // namespace tc
