// A fresh engine per test: its own temporary user data folder, the log captured and
// kept off standard error, and helpers to record what behaviours were called.
#pragma once

#include "platform/app/engine.h"
#include "platform/core/log.h"
#include "platform/core/routine.h"
#include "platform/core/time.h"
#include "platform/scene/scene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tc::testing {

inline std::string MakeTempDir(const char* prefix = "toycube-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// The calls behaviours made, as "who:Call" lines.
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
inline void Note(const std::string& who, const char* what) { Calls().push_back(who + ":" + what); }

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetStderr(false);
        Log::ClearCapture();
        Calls().clear();
        folder_ = MakeTempDir();
        engine_ = std::make_unique<Engine>(EngineOptions{folder_, false});
    }
    void TearDown() override {
        engine_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        Log::SetStderr(true);
    }
    Engine& engine() { return *engine_; }
    World& world() { return engine_->world(); }
    void frame(int n = 1) { engine_->RunFrames(n, 1.0 / 60.0); }
    // Calls recorded since the last take.
    std::vector<std::string> take() {
        auto out = Calls();
        Calls().clear();
        return out;
    }

    std::string folder_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace tc::testing
