// A copy of the game's assets with texts of its files replaced, removed again with the
// object: the broken copies the data check and the loaders are tried on. An edit whose
// `from` and `to` are both empty removes its file.
#pragma once

#include "support/engine_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tc::testing {

struct AssetsCopy {
    struct Edit {
        std::string file, from, to;
    };
    std::string root = MakeTempDir("toycube-assets-copy");

    explicit AssetsCopy(const std::vector<Edit>& edits) {
        std::filesystem::copy(TOYCUBE_SOURCE_DIR "/assets", root, std::filesystem::copy_options::recursive);
        for (const Edit& e : edits) {
            const std::string path = root + "/" + e.file;
            if (e.to.empty() && e.from.empty()) {
                std::filesystem::remove(path);
                continue;
            }
            std::ifstream in(path);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            const size_t at = text.find(e.from);
            EXPECT_NE(at, std::string::npos) << e.file << ": " << e.from;
            if (at != std::string::npos) text.replace(at, e.from.size(), e.to);
            std::ofstream(path) << text;
        }
    }
    AssetsCopy(const std::string& file, const std::string& from, const std::string& to) : AssetsCopy({{file, from, to}}) {}
    AssetsCopy(const AssetsCopy&) = delete;
    AssetsCopy& operator=(const AssetsCopy&) = delete;
    ~AssetsCopy() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

}  // namespace tc::testing
