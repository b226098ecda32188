// Preference store under SIGKILL: a child process plays frames against the store and is
// killed at random moments, many times over; after each kill the parent reopens the store
// and checks it exactly.
//
// The child plays generation G (one per kill), frames F = 1, 2, ... Each frame applies
// a fixed program of sets, deletes and DeleteAlls (playFrame) whose values encode (G, F)
// and then calls Commit(), which never waits for the writer. At the start of frame F,
// before its writes, it reports through a pipe F - 1 (the last frame whose Commit
// returned) and D, the last frame the store says is durable. Generations take turns at
// three paces: frames back to back, so the writer is nearly always busy and changes pile
// up in memory; about a millisecond a frame, as a game with real work in its frames would;
// and a game's frame at 60 frames a second.
//
// Because every frame sets "frame" = G * 100000 + F, the reopened store names the frame it
// holds. The parent replays the same program on a plain map, starting from what it found
// after the previous kill, and requires:
//   - opening never moves the store aside and logs no error;
//   - the store holds exactly the state after some whole frame F' of generation G, or,
//     when nothing of G reached the disk, exactly the state G started from (nothing
//     half-written, no value that was never written, deletes and DeleteAll in order);
//   - F' >= D: nothing the store said was durable is lost;
//   - F' <= lastReported + 1: nothing newer than the child could have written;
//   - at a game's pace, F' >= lastReported: a kill loses at most the writes of the frame
//     it cut short, never a frame that had ended.
// It also prints how far behind the last frame the durable one was at each kill, at each
// pace.
#include "platform/prefs/prefs.h"

#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <variant>

namespace tc {
namespace {

namespace fs = std::filesystem;

using Value = std::variant<int32_t, std::string>;
using Contents = std::map<std::string, Value>;

constexpr int32_t kFramesPerGeneration = 100000;

enum Pace { kBackToBack, kMillisecond, kGameFrame };
Pace paceOf(int g) { return Pace(g % 3); }

// The parent's model of the store: the same calls on a plain map.
struct Model {
    Contents c;
    void SetInt(const std::string& k, int32_t v) { c[k] = v; }
    void SetString(const std::string& k, std::string v) { c[k] = std::move(v); }
    void DeleteKey(const std::string& k) { c.erase(k); }
    void DeleteAll() { c.clear(); }
};

int32_t encode(int g, int f, int k) { return (g * kFramesPerGeneration + f) * 16 + k; }

// One frame of writes. Every key gets a value that names the generation, the frame and
// the key, so a value from the wrong frame or the wrong key can never pass for the right one.
template <class Store>
void playFrame(Store& s, int g, int f) {
    if (f % 40 == 0) s.DeleteAll();  // then the sets below, in the same batch
    s.SetInt("frame", g * kFramesPerGeneration + f);
    for (int k = 0; k < 8; ++k) s.SetInt(fmt::format("k{}", k), encode(g, f, k));
    if (f % 2 == 0) s.SetInt("even", encode(g, f, 8));
    else s.DeleteKey("even");
    if (f % 3 == 0) s.SetString("type", fmt::format("text {}", encode(g, f, 9)));
    else s.SetInt("type", encode(g, f, 9));  // the same key changes type back and forth
    if (f % 7 == 0) s.SetString("seventh", fmt::format("{}{}", encode(g, f, 10), std::string(size_t(f % 300), '#')));
    s.SetInt("same", 42);  // same value every frame: must cost and change nothing
    if (f == 1) s.SetInt(fmt::format("gen{}", g), g);  // one key per generation, kept until a DeleteAll
}

[[noreturn]] void runChild(const std::string& dir, int g, int reportFd) {
    Log::SetStderr(false);
    Log::SetCapture(false);
    Prefs p(dir);
    const Pace pace = paceOf(g);
    for (int32_t f = 1; f < kFramesPerGeneration; ++f) {
        int32_t report[2] = {f - 1, int32_t(p.stats().durableCommits)};
        if (write(reportFd, report, sizeof report) != sizeof report) _exit(3);
        playFrame(p, g, f);
        p.Commit();
        if (pace == kMillisecond) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A frame's length from its commit: a schedule kept from the start would, after a
        // stall, play its missed frames back to back and leave the writer no frame's time.
        if (pace == kGameFrame) std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
    // Out of frames before the kill (a quiet machine plays 100,000 back-to-back frames in
    // about a tenth of a second): the last frame has ended; wait for the kill like the rest.
    int32_t report[2] = {kFramesPerGeneration - 1, int32_t(p.stats().durableCommits)};
    if (write(reportFd, report, sizeof report) != sizeof report) _exit(3);
    for (;;) pause();
}

Contents read(const Prefs& p) {
    Contents c;
    p.ForEach([&](const std::string& k, const auto& v) { c.emplace(k, Value(v)); });
    return c;
}

TEST(PrefsCrashTest, KilledWritersNeverCorruptNorLoseOlderFrames) {
    char tmpl[] = "/tmp/toycube-prefs-crash-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const char* replay = std::getenv("TOYCUBE_PREFS_CRASH_SEED");
    const unsigned seed = replay ? unsigned(std::strtoul(replay, nullptr, 10)) : std::random_device{}();
    // On failure the folder is left as it was found, for a look with the sqlite3 tool.
    SCOPED_TRACE(fmt::format("seed {} (set TOYCUBE_PREFS_CRASH_SEED to replay), folder {}", seed, dir));
    std::mt19937 rng(seed);
    Log::SetStderr(false);
    Log::SetCapture(true);

    constexpr int kKills = 50;
    Contents start;  // what generation g starts from: what the parent found after the last kill
    int kills = 0, framesSeen = 0, longest = 0, deleteAllsSeen = 0, untouched = 0;
    int worstLag[3] = {0, 0, 0};  // frames the durable one was behind at a kill, by pace
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int g = 1; g <= kKills && !HasFailure() && std::chrono::steady_clock::now() < deadline; ++g) {
        SCOPED_TRACE(fmt::format("generation {}", g));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            runChild(dir, g, fds[1]);
        }
        close(fds[1]);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);

        // Mostly a few milliseconds (often before or during the open), every fifth time
        // longer, so the child runs through DeleteAlls and WAL checkpoints (about every
        // 500 frames) before it dies.
        // At a game's pace, a few frames to a dozen.
        int delayUs = paceOf(g) == kGameFrame ? std::uniform_int_distribution<int>(20000, 220000)(rng)
                      : (g % 5 == 0)          ? std::uniform_int_distribution<int>(30000, 120000)(rng)
                                              : std::uniform_int_distribution<int>(0, 12000)(rng);
        int32_t lastReported = -1, lastDurable = 0, buf[1024];
        size_t have = 0;  // bytes of buf holding a part report
        auto drain = [&] {
            for (;;) {
                ssize_t n = ::read(fds[0], reinterpret_cast<char*>(buf) + have, sizeof buf - have);
                if (n <= 0) return;
                have += size_t(n);
                size_t whole = have / (2 * sizeof(int32_t));
                if (whole) {
                    lastReported = buf[2 * whole - 2];
                    lastDurable = buf[2 * whole - 1];
                }
                const size_t rest = have - whole * 2 * sizeof(int32_t);
                std::memmove(buf, reinterpret_cast<char*>(buf) + whole * 2 * sizeof(int32_t), rest);
                have = rest;
            }
        };
        auto killAt = std::chrono::steady_clock::now() + std::chrono::microseconds(delayUs);
        while (std::chrono::steady_clock::now() < killAt) {
            drain();  // keep the pipe from filling up
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended by itself, status " << status;
        ++kills;
        fcntl(fds[0], F_SETFL, 0);
        drain();  // what the child wrote before it died is still in the pipe
        close(fds[0]);

        Log::ClearCapture();
        Contents got;
        {
            Prefs p(dir);
            got = read(p);
        }  // closing checkpoints the WAL into the main file, as a normal run would
        for (const LogLine& l : Log::Captured()) EXPECT_NE(l.level, LogLevel::Error) << l.text;
        for (auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".bad-"), std::string::npos) << e.path();

        // Which frame does the store say it holds?
        int held = 0;  // 0: nothing of this generation
        if (auto it = got.find("frame"); it != got.end()) {
            ASSERT_TRUE(std::holds_alternative<int32_t>(it->second));
            int32_t v = std::get<int32_t>(it->second);
            if (v / kFramesPerGeneration == g) held = v % kFramesPerGeneration;
            else ASSERT_LT(v / kFramesPerGeneration, g) << "a frame from the future";
        }
        Model m{start};
        for (int f = 1; f <= held; ++f) playFrame(m, g, f);
        ASSERT_EQ(got, m.c) << "the store is not the state after frame " << held << " of generation " << g;
        EXPECT_GE(held, lastDurable) << "lost a frame the store said was durable (last reported " << lastReported
                                     << ", durable " << lastDurable << ")";
        EXPECT_LE(held, lastReported + 1) << "holds a frame the child had not reached";
        if (paceOf(g) == kGameFrame) {
            EXPECT_GE(held, lastReported) << "lost the writes of frame " << held + 1 << ", which had ended (last reported "
                                          << lastReported << ", durable " << lastDurable << ")";
        }
        worstLag[paceOf(g)] = std::max(worstLag[paceOf(g)], lastReported - held);
        if (held == 0) ++untouched;
        framesSeen += held;
        longest = std::max(longest, held);
        deleteAllsSeen += held / 40;
        start = std::move(got);
    }
    EXPECT_FALSE(std::chrono::steady_clock::now() >= deadline) << "ran out of time";
    RecordProperty("frames", framesSeen);
    std::printf("prefs crash test: %d kills, %d frames durable in all (longest run %d), %d DeleteAlls, "
                "%d kills before any commit; at a kill the store was at most %d frames behind at 60 frames a second, "
                "%d with 1 ms frames, %d back to back\n",
                kills, framesSeen, longest, deleteAllsSeen, untouched, worstLag[kGameFrame], worstLag[kMillisecond],
                worstLag[kBackToBack]);
    // The test means little if the children never got to write.
    EXPECT_GT(framesSeen, kills);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace tc
