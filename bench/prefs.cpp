// Preference store on the frame thread: the cost of a set that changes nothing, a set
// that changes the value, a read, and a whole frame of changes with its Commit.
//
// Targets: SetInt of the value already held under 20 ns, SetInt of a new value under
// 200 ns. The store holds 64 keys named like the game's ("Cube12", "Bok3", "Coins", ...).
//
// BM_SetIntNewValue sets each of the 64 keys once per "frame" to a value it did not hold,
// so every call takes the full path (lookup, store, dirty mark, dirty list push), and
// ends each frame with Commit() with the clock stopped: Commit's cost is the frame's, not
// the set's, and is measured on its own by BM_Frame64Changes, whose frames follow each
// other as fast as they can, so Commit mostly finds a batch in flight and leaves its
// changes for the next one. BM_FrameWhileTheWriterCheckpoints shows that no frame waits
// for the writer, against a Commit that waits as it used to.
#include "platform/prefs/prefs.h"

#include "platform/core/log.h"

#include <benchmark/benchmark.h>

#include "support/measure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Every operator new in the program is counted (support/measure.h), so each benchmark
// can report the heap allocations its loop made (the writer thread's included): a
// steady frame should make none.
namespace {

using tc::bench::gAllocations;

// Reports allocations per iteration made between construction and report().
struct AllocationCounter {
    int64_t start = gAllocations.load();
    void report(benchmark::State& state) {
        state.counters["allocs"] =
            benchmark::Counter(double(gAllocations.load() - start), benchmark::Counter::kAvgIterations);
    }
};

struct Store {
    std::string dir;
    std::unique_ptr<tc::Prefs> prefs;
    std::vector<std::string> keys;
    Store() {
        char tmpl[] = "/tmp/toycube-prefs-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        prefs = std::make_unique<tc::Prefs>(dir);
        for (int i = 0; i < 30; ++i) keys.push_back("Cube" + std::to_string(i));
        for (int i = 0; i < 30; ++i) keys.push_back("Bok" + std::to_string(i));
        for (const char* k : {"Coins", "Lvl Value", "Exp Value", "CubeID"}) keys.push_back(k);
        for (size_t i = 0; i < keys.size(); ++i) prefs->SetInt(keys[i], int32_t(i));
        prefs->CommitNow();
    }
    ~Store() {
        prefs.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_SetIntSameValue(benchmark::State& state) {
    Store s;
    const std::string_view key = "Coins";
    const int32_t held = s.prefs->GetInt(key);
    AllocationCounter allocs;
    for (auto _ : state) s.prefs->SetInt(key, held);
    allocs.report(state);
    if (s.prefs->dirty()) state.SkipWithError("a same-value set dirtied the store");
}
BENCHMARK(BM_SetIntSameValue);

void BM_SetIntNewValue(benchmark::State& state) {
    Store s;
    const size_t n = s.keys.size();
    std::vector<std::string_view> keys(s.keys.begin(), s.keys.end());
    int32_t flip = 1000;
    size_t i = 0;
    AllocationCounter allocs;
    for (auto _ : state) {
        s.prefs->SetInt(keys[i], flip + int32_t(i));  // never the value held: flip alternates
        if (++i == n) {
            i = 0;
            flip ^= 1;
            state.PauseTiming();
            s.prefs->Commit();  // end of frame
            state.ResumeTiming();
        }
    }
    allocs.report(state);
    s.prefs->CommitNow();
    if (s.prefs->GetInt(keys[0]) == 0) state.SkipWithError("nothing was set");
}
BENCHMARK(BM_SetIntNewValue);

void BM_GetInt(benchmark::State& state) {
    Store s;
    const size_t n = s.keys.size();
    std::vector<std::string_view> keys(s.keys.begin(), s.keys.end());
    size_t i = 0;
    int64_t sum = 0;
    AllocationCounter allocs;
    for (auto _ : state) {
        sum += s.prefs->GetInt(keys[i]);
        if (++i == n) i = 0;
    }
    allocs.report(state);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_GetInt);

void BM_SetStringSameValue(benchmark::State& state) {
    Store s;
    s.prefs->SetString("CharacterSelected", "Robot");
    s.prefs->CommitNow();
    AllocationCounter allocs;
    for (auto _ : state) s.prefs->SetString("CharacterSelected", "Robot");
    allocs.report(state);
}
BENCHMARK(BM_SetStringSameValue);

// A whole frame: 64 changed keys and the Commit, including any wait for the writer.
void BM_Frame64Changes(benchmark::State& state) {
    Store s;
    int32_t flip = 1000;
    for (size_t i = 0; i < s.keys.size(); ++i) s.prefs->SetInt(s.keys[i], -1);
    s.prefs->CommitNow();  // the first big batch sizes the buffers
    AllocationCounter allocs;
    for (auto _ : state) {
        for (size_t i = 0; i < s.keys.size(); ++i) s.prefs->SetInt(s.keys[i], flip + int32_t(i));
        flip ^= 1;
        s.prefs->Commit();
    }
    allocs.report(state);
}
BENCHMARK(BM_Frame64Changes)->UseRealTime();

// Frames that change 64 keys (texts, so the log grows and the writer checkpoints about
// every 20 frames, with an fsync each time), paced at 2 ms a frame as a game with real
// work would be. Side by side: the frame's longest Commit as it is (hand over, or leave
// the changes for the next batch), and the frame's longest wait when Commit first waits
// for the previous batch to be durable, as it used to. "writer_batch_ms" and
// "checkpoint_ms" are the writer's longest transaction and checkpoint: what a waiting
// frame can be made to wait for.
void BM_FrameWhileTheWriterCheckpoints(benchmark::State& state) {
    const bool waits = state.range(0) == 1;
    Store s;
    std::vector<std::string> texts;
    for (int i = 0; i < 26; ++i) texts.emplace_back(120, char('a' + i));
    double longest = 0, total = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < s.keys.size(); ++i) s.prefs->SetString(s.keys[i], texts[(i + size_t(frames)) % 26]);
        const auto t0 = std::chrono::steady_clock::now();
        if (waits)
            while (s.prefs->stats().writing) std::this_thread::yield();
        s.prefs->Commit();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        longest = std::max(longest, ms);
        total += ms;
        ++frames;
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the rest of the frame
        state.ResumeTiming();
    }
    s.prefs->CommitNow();
    const tc::Prefs::Stats st = s.prefs->stats();
    state.counters["commit_max_ms"] = longest;
    state.counters["commit_mean_ms"] = total / double(std::max<int64_t>(frames, 1));
    state.counters["writer_batch_ms"] = st.longestBatchSeconds * 1e3;
    state.counters["checkpoint_ms"] = st.longestCheckpointSeconds * 1e3;
    state.counters["checkpoints"] = double(st.checkpoints);
    state.counters["deferred"] = double(st.deferredCommits);
    state.SetLabel(waits ? "waiting for the writer (as before)" : "never waiting");
}
BENCHMARK(BM_FrameWhileTheWriterCheckpoints)->Arg(1)->Arg(0)->Iterations(600)->UseRealTime();

// The frame's bill when nothing changed: Commit with nothing to hand over.
void BM_CommitNothing(benchmark::State& state) {
    Store s;
    AllocationCounter allocs;
    for (auto _ : state) s.prefs->Commit();
    allocs.report(state);
}
BENCHMARK(BM_CommitNothing);

}  // namespace

int main(int argc, char** argv) {
    tc::Log::SetCapture(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
