// Precise seek as the operator sees it: from a slider release (or a click on the day
// timeline) to the first picture of the chosen time on every played channel, with real
// H.264 decoding, in local playback and in remote playback.
//
// Local: one pair of about 650 MB (the simulated recorder's own backup records, real H.264
// at 704 x 480 and 25 frames a second, a key frame every 1, 2 or 5 seconds) written with
// CBackupWriter, played by CLocalPlayback on its own decoders into channel views, as the
// window's local player does. Each seek is CLocalPlayback::SeekTo (what the slider's release
// calls) to a random second while playback runs at normal speed; the clock stops when every
// channel has shown a picture of that second. The decoders go from the key frame before it
// without showing those pictures, so the time grows with the key-frame interval.
//
// Remote: the simulated recorder in this process (its archive's 08:00-09:30 stretch, the
// same picture size, frame rate and key-frame interval) and client::CConnection; each seek
// is SeekPlayback (the slider's release) while playback runs, timed the same way. The
// recorder starts at the key frame before the time; the client holds those pictures back.
//
// For each kind and interval: the median and 99th percentile, and how many seeks landed
// exactly (the first picture shown within one frame of the chosen time).
//
//   bench_precise_seek [--channels N] [--megabytes N] [--seeks N] [--gop-seconds LIST]
//                      [--local-only | --remote-only] [--quick]
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/backup_writer.h"
#include "bench_args.h"
#include "client/connection.h"
#include "client/local_playback.h"
#include "platform/message_sink.h"
#include "protocol/session_messages.h"
#include "recordings/messages.h"
#include "sim/archive.h"
#include "sim/backup_stream.h"
#include "sim/recorder_sim.h"
#include "sim/sim_config.h"
#include "video/channel_views.h"

namespace {

using namespace taviro;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kFrameRate = 25;
constexpr std::int64_t kFrameMillis = 1000 / kFrameRate;
constexpr protocol::RecorderTime kArchiveStart = 1286870400;  // 2010-10-12 08:00:00
constexpr int kArchiveSeconds = 5400;                         // to 09:30:00
constexpr auto kSeekLimit = 10s;

struct Options {
    int channels = 4;
    std::uint64_t megabytes = 650;
    int seeks = 100;
    std::vector<int> gopSeconds = {1, 2, 5};
    bool local = true;
    bool remote = true;
};

void Usage() {
    std::printf(
        "usage: bench_precise_seek [options]\n"
        "  --channels N        channels recorded and played, 1..16 (4)\n"
        "  --megabytes N       size of the local pair's .vid in 10^6 bytes, 16..680 (650)\n"
        "  --seeks N           seeks of each kind and interval, 10..2000 (100)\n"
        "  --gop-seconds LIST  key-frame intervals in seconds, comma-separated, 1..10 (1,2,5)\n"
        "  --local-only        local playback only\n"
        "  --remote-only       remote playback only\n"
        "  --quick             a smoke run: 48 MB, 20 seeks, a key frame every 2 s\n");
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto take = [&](long low, long high) {
            return taviro::bench::TakeNumber(argc, argv, i, low, high);
        };
        if (arg == "--channels") {
            const auto n = take(1, 16);
            if (!n)
                return std::nullopt;
            o.channels = static_cast<int>(*n);
        } else if (arg == "--megabytes") {
            const auto n = take(16, 680);
            if (!n)
                return std::nullopt;
            o.megabytes = static_cast<std::uint64_t>(*n);
        } else if (arg == "--seeks") {
            const auto n = take(10, 2000);
            if (!n)
                return std::nullopt;
            o.seeks = static_cast<int>(*n);
        } else if (arg == "--gop-seconds") {
            if (i + 1 >= argc)
                return std::nullopt;
            o.gopSeconds.clear();
            std::string list = argv[++i];
            std::size_t at = 0;
            while (at <= list.size()) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                const auto n = taviro::bench::Number(list.substr(at, comma - at).c_str(), 1, 10);
                if (!n)
                    return std::nullopt;
                o.gopSeconds.push_back(static_cast<int>(*n));
                at = comma + 1;
            }
        } else if (arg == "--local-only") {
            o.remote = false;
        } else if (arg == "--remote-only") {
            o.local = false;
        } else if (arg == "--quick") {
            o.megabytes = 48;
            o.seeks = 20;
            o.gopSeconds = {2};
        } else {
            return std::nullopt;
        }
    }
    return o;
}

double Millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

using taviro::bench::LoadAverage;

sim::SimConfig RecorderConfig(int channels, int gopSeconds) {
    sim::SimConfig config;
    config.channels = static_cast<std::uint8_t>(channels);
    config.live_width = 704;
    config.live_height = 480;
    config.live_fps = kFrameRate;
    config.live_gop = kFrameRate * gopSeconds;
    return config;
}

// ---- Timing a seek on the views ---------------------------------------------------------

struct SeekResult {
    bool landed = false;  // every channel showed a picture of the chosen second in time
    bool exact = false;   // and each one's first was within a frame of it
    double millis = 0;
};

// Waits until every channel of `channels` has shown a picture of `target` (the second
// sought) since `before` (the pictures each had shown when the seek was asked).
SeekResult WaitForLanding(video::CChannelViews& views, int channels, std::int64_t target,
                          const std::vector<std::uint64_t>& before, Clock::time_point asked,
                          platform::CQueueSink& sink) {
    SeekResult result;
    std::vector<bool> done(static_cast<std::size_t>(channels), false);
    bool exact = true;
    int left = channels;
    while (left > 0 && Clock::now() - asked < kSeekLimit) {
        for (int c = 0; c < channels; ++c) {
            if (done[static_cast<std::size_t>(c)])
                continue;
            const video::ChannelView& view = views.Channel(c);
            std::lock_guard lock(view.lock);
            if (view.shown > before[static_cast<std::size_t>(c)] &&
                view.shownMillis >= target * 1000 && view.shownMillis < target * 1000 + 1000) {
                done[static_cast<std::size_t>(c)] = true;
                exact = exact && view.shownMillis < target * 1000 + kFrameMillis;
                --left;
            }
        }
        if (left > 0) {
            // The messages the window would take; nothing here needs them.
            while (sink.Take(0ms)) {
            }
            std::this_thread::sleep_for(500us);
        }
    }
    result.millis = Millis(Clock::now() - asked);
    result.landed = left == 0;
    if (!result.landed) {
        // Where each channel that did not land stands, for whoever looks into it.
        std::fprintf(stderr, "  missed %lld:", static_cast<long long>(target));
        for (int c = 0; c < channels; ++c) {
            const video::ChannelView& view = views.Channel(c);
            std::lock_guard lock(view.lock);
            if (!done[static_cast<std::size_t>(c)])
                std::fprintf(stderr, " ch%d %+lld ms (%llu new)", c + 1,
                             static_cast<long long>(view.shownMillis - target * 1000),
                             static_cast<unsigned long long>(view.shown -
                                                             before[static_cast<std::size_t>(c)]));
        }
        std::fprintf(stderr, "\n");
    }
    result.exact = result.landed && exact;
    return result;
}

std::vector<std::uint64_t> ShownCounts(video::CChannelViews& views, int channels) {
    std::vector<std::uint64_t> shown;
    for (int c = 0; c < channels; ++c) {
        const video::ChannelView& view = views.Channel(c);
        std::lock_guard lock(view.lock);
        shown.push_back(view.shown);
    }
    return shown;
}

bool AllShowing(video::CChannelViews& views, int channels) {
    for (const std::uint64_t n : ShownCounts(views, channels))
        if (n == 0)
            return false;
    return true;
}

struct Figures {
    std::vector<double> millis;
    int exact = 0;
    int missed = 0;
};

void Print(const char* kind, int gopSeconds, const Figures& f, int seeks) {
    std::printf(
        "%-6s key frame every %d s: first picture at the chosen time: median %6.1f ms, "
        "p99 %6.1f ms, max %6.1f ms; exact %d/%d, missed %d\n",
        kind, gopSeconds, Percentile(f.millis, 0.5), Percentile(f.millis, 0.99),
        Percentile(f.millis, 1.0), f.exact, seeks, f.missed);
    std::fflush(stdout);
}

// ---- Local --------------------------------------------------------------------------------

// The pair: the simulated recorder's backup records of its archive from 08:00 until the
// .vid has `megabytes`; returns the last second recorded.
std::optional<protocol::RecorderTime> WritePair(const std::filesystem::path& folder,
                                                const sim::SimConfig& config,
                                                std::uint64_t megabytes) {
    std::string error;
    const auto loaded = sim::LoadArchive(config, &error);
    if (!loaded) {
        std::fprintf(stderr, "bench_precise_seek: %s\n", error.c_str());
        return std::nullopt;
    }
    const auto archive = std::make_shared<const sim::SimArchive>(*loaded);
    const sim::BackupRange range{sim::RecorderChannels(config), 63, kArchiveStart,
                                 kArchiveStart + kArchiveSeconds};
    sim::BackupStreamOptions options;
    options.pocStep = config.live_poc_step;
    options.gop = config.live_gop;
    sim::CBackupStream stream(archive, range.mask, range, options);
    archive::WriterOptions writerOptions;
    writerOptions.folder = folder;
    archive::CBackupWriter writer(writerOptions);
    if (!writer.Open()) {
        std::fprintf(stderr, "bench_precise_seek: %s\n", writer.Error().c_str());
        return std::nullopt;
    }
    const std::uint64_t target = megabytes * 1'000'000;
    protocol::RecorderTime last = 0;
    while (writer.BytesWritten() < target) {
        const auto record = stream.Next();
        if (!record)
            break;
        last = std::max(last, record->seconds);
        if (!writer.Write(archive::KindOfRecord(record->bytes, options.productType),
                          record->bytes)) {
            std::fprintf(stderr, "bench_precise_seek: %s\n", writer.Error().c_str());
            return std::nullopt;
        }
    }
    if (!writer.Close() || stream.Failed() || writer.Pairs().size() != 1) {
        std::fprintf(stderr, "bench_precise_seek: the pair was not written as one (%s)\n",
                     writer.Error().c_str());
        return std::nullopt;
    }
    const auto& pair = writer.Pairs().front();
    std::printf("  pair: %.0f MB, %llu video frames, %u s of %d channels\n",
                static_cast<double>(std::filesystem::file_size(pair.vid)) / 1e6,
                static_cast<unsigned long long>(pair.videoFrames), last - kArchiveStart,
                static_cast<int>(config.channels));
    return last;
}

std::optional<Figures> LocalSeeks(const Options& o, int gopSeconds, std::mt19937& random) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("taviro-bench-precise-seek-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    struct Cleanup {
        std::filesystem::path folder;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } cleanup{folder};
    const auto last = WritePair(folder, RecorderConfig(o.channels, gopSeconds), o.megabytes);
    if (!last)
        return std::nullopt;
    if (*last < kArchiveStart + 8) {
        std::fprintf(stderr, "bench_precise_seek: the pair holds too few seconds to seek in\n");
        return std::nullopt;
    }

    video::CChannelViews views;
    platform::CQueueSink sink;
    client::LocalPlaybackSettings settings;
    settings.folder = folder;
    settings.watermark = false;
    client::CLocalPlayback playback(views, sink, settings);
    if (playback.Start(kArchiveStart + 2) != client::LocalStart::kStarted) {
        std::fprintf(stderr, "bench_precise_seek: the local player did not start\n");
        return std::nullopt;
    }
    const auto until = Clock::now() + kSeekLimit;
    while (!AllShowing(views, o.channels) && Clock::now() < until)
        sink.Take(10ms);
    std::uniform_int_distribution<std::int64_t> second(kArchiveStart + 2, *last - 3);
    Figures f;
    for (int i = 0; i < o.seeks; ++i) {
        const std::int64_t target = second(random);
        const auto before = ShownCounts(views, o.channels);
        const auto asked = Clock::now();
        playback.SeekTo(static_cast<std::uint32_t>(target));
        const SeekResult r = WaitForLanding(views, o.channels, target, before, asked, sink);
        f.millis.push_back(r.millis);
        f.exact += r.exact ? 1 : 0;
        f.missed += r.landed ? 0 : 1;
        // Playback runs on a moment, as after a user's seek.
        std::this_thread::sleep_for(150ms);
    }
    playback.Stop();
    return f;
}

// ---- Remote -------------------------------------------------------------------------------

std::optional<Figures> RemoteSeeks(const Options& o, int gopSeconds, std::mt19937& random) {
    sim::CRecorderSim recorder(RecorderConfig(o.channels, gopSeconds));
    if (!recorder.Start()) {
        std::fprintf(stderr, "bench_precise_seek: %s\n", recorder.LastError().c_str());
        return std::nullopt;
    }
    platform::CQueueSink sink;
    video::CChannelViews views;
    protocol::SessionConfig config;
    config.address = "127.0.0.1";
    config.port = recorder.Port();
    config.userId = "admin";
    config.password = "1234";
    config.connectTimeout = 2s;
    client::ConnectionSettings settings;
    settings.quitPause = 5ms;
    client::CConnection connection(sink, 1, nullptr, views, std::move(config), std::move(settings));
    connection.Start();
    const auto wait = [&](std::uint32_t message) {
        const auto until = Clock::now() + kSeekLimit;
        while (Clock::now() < until)
            if (const auto m = sink.Take(20ms); m && m->message == message)
                return true;
        return false;
    };
    if (!wait(protocol::WM_SESSION_LOGGED_IN)) {
        std::fprintf(stderr, "bench_precise_seek: no log-in to the simulated recorder\n");
        return std::nullopt;
    }
    const auto mask = static_cast<protocol::ChannelMask>((1u << o.channels) - 1);
    recordings::PlayRequest request;
    request.channels = mask;
    request.start = kArchiveStart + 60;
    if (connection.StartPlayback(request) != client::CommandResult::kDone ||
        !wait(recordings::WM_PLAY_STARTED)) {
        std::fprintf(stderr, "bench_precise_seek: remote playback did not start\n");
        return std::nullopt;
    }
    const auto until = Clock::now() + kSeekLimit;
    while (!AllShowing(views, o.channels) && Clock::now() < until)
        sink.Take(10ms);
    std::uniform_int_distribution<std::int64_t> second(kArchiveStart + 60,
                                                       kArchiveStart + kArchiveSeconds - 60);
    Figures f;
    for (int i = 0; i < o.seeks; ++i) {
        const std::int64_t target = second(random);
        const auto before = ShownCounts(views, o.channels);
        const auto asked = Clock::now();
        connection.SeekPlayback(static_cast<protocol::RecorderTime>(target), mask);
        const SeekResult r = WaitForLanding(views, o.channels, target, before, asked, sink);
        f.millis.push_back(r.millis);
        f.exact += r.exact ? 1 : 0;
        f.missed += r.landed ? 0 : 1;
        std::this_thread::sleep_for(150ms);
    }
    connection.Close(client::CloseKind::kDisconnect);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = ParseOptions(argc, argv);
    if (!parsed) {
        Usage();
        return 2;
    }
    const Options& o = *parsed;
    std::printf(
        "bench_precise_seek: %d channels of 704 x 480 at %d frames a second, %d seeks "
        "each; load %s\n",
        o.channels, kFrameRate, o.seeks, LoadAverage().c_str());
    std::mt19937 random(1);
    int status = 0;
    for (const int gop : o.gopSeconds) {
        if (o.local) {
            const auto f = LocalSeeks(o, gop, random);
            if (!f)
                return 1;
            Print("local", gop, *f, o.seeks);
            status |= f->missed > 0 ? 1 : 0;
        }
        if (o.remote) {
            const auto f = RemoteSeeks(o, gop, random);
            if (!f)
                return 1;
            Print("remote", gop, *f, o.seeks);
            status |= f->missed > 0 ? 1 : 0;
        }
    }
    return status;
}
