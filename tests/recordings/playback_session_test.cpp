// Remote playback through the connection's owner against the simulated recorder: the
// calendar's lists, pictures that match the recorded frames exactly, the request sequences
// of the playback buttons as the recorder receives them, a failure that brings live view
// back, and the real-time pace of normal speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "client/connection.h"
#include "platform/h264_decoder.h"
#include "platform/message_sink.h"
#include "platform/sound_device.h"
#include "protocol/byte_order.h"
#include "protocol/catalogue.h"
#include "protocol/session_messages.h"
#include "recordings/messages.h"
#include "sim/h264_test_pattern.h"
#include "sim/recorder_sim.h"
#include "support/sanitizer_time.h"
#include "timeline/calendar.h"
#include "video/pane_texts.h"

namespace taviro::recordings {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace msg = protocol::msg;

// 2010-10-12 08:00:00 on the recorder's clock: the default archive's first stretch.
constexpr protocol::RecorderTime kMorning = 1286870400;

// A sound device that takes every chunk at once and counts the blocks it was given.
class CountingSound final : public platform::ISoundOut {
  public:
    bool Open(const platform::SoundFormat&, std::size_t) override { return true; }
    bool Write(std::span<const std::uint8_t> pcm) override {
        m_bytes.fetch_add(pcm.size());
        return true;
    }
    void SetVolume(double) override {}
    void SetMuted(bool) override {}
    void Stop() override {}
    // 48 bytes of G.726 decode to 256 bytes of sound.
    [[nodiscard]] std::uint64_t Blocks() const { return m_bytes.load() / 256; }

  private:
    std::atomic<std::uint64_t> m_bytes{0};
};

class PlaybackSessionTest : public ::testing::Test {
  protected:
    void Start(sim::SimConfig config, int channels = 4, int fps = 25,
               platform::ISoundOut* sound = nullptr) {
        config.channels = static_cast<std::uint8_t>(channels);
        config.live_stream = true;
        config.live_fps = fps;
        config.live_gop = 25;
        m_recorder = std::make_unique<sim::CRecorderSim>(std::move(config));
        ASSERT_TRUE(m_recorder->Start()) << m_recorder->LastError();
        protocol::SessionConfig session;
        session.address = "127.0.0.1";
        session.port = m_recorder->Port();
        session.userId = "admin";
        session.password = "1234";
        client::ConnectionSettings settings;
        settings.quitPause = 5ms;
        settings.deinterlace.fill(true);  // pictures as decoded, no line doubling
        settings.soundOut = sound;
        m_connection =
            std::make_unique<client::CConnection>(m_sink, 1, nullptr, m_views, session, settings);
        m_connection->Playback().SetPauses(5ms, 5ms, 5ms);
        m_connection->Start();
        ASSERT_TRUE(WaitFor([&] { return m_connection->LiveRunning(); }));
    }

    void TearDown() override {
        if (m_connection)
            m_connection->Close(client::CloseKind::kDisconnect);
    }

    // Takes the posted messages until `done` holds.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto until = Clock::now() + limit * taviro::testing::kSanitizerSlowdown;
        while (!done()) {
            if (Clock::now() >= until)
                return false;
            if (auto m = m_sink.Take(5ms)) {
                std::lock_guard lock(m_lock);
                m_messages.push_back(std::move(*m));
            }
        }
        return true;
    }
    std::optional<platform::PostedMessage> WaitMessage(std::uint32_t message,
                                                       std::chrono::milliseconds limit = 10s) {
        std::optional<platform::PostedMessage> found;
        WaitFor(
            [&] {
                std::lock_guard lock(m_lock);
                for (const auto& m : m_messages)
                    if (m.message == message)
                        found = m;
                return found.has_value();
            },
            limit);
        return found;
    }
    std::uint64_t Shown(int channel) {
        const video::ChannelView& view = m_views.Channel(channel);
        std::lock_guard lock(view.lock);
        return view.shown;
    }
    // The client-to-recorder messages since `from` (an index into the journal).
    std::vector<sim::JournalEntry> Sent(std::size_t from = 0) const {
        std::vector<sim::JournalEntry> out;
        const auto journal = m_recorder->Journal();
        for (std::size_t i = from; i < journal.size(); ++i)
            if (journal[i].dir == sim::JournalDir::Rx && journal[i].code != msg::KEEP_ALIVE)
                out.push_back(journal[i]);
        return out;
    }
    std::vector<int> SentCodes(std::size_t from) const {
        std::vector<int> codes;
        for (const auto& e : Sent(from))
            codes.push_back(e.code);
        return codes;
    }
    // The same without the receive thread's running credit of 48, which may go out at any
    // moment while streaming.
    std::vector<int> Sequence(std::size_t from) const {
        std::vector<int> codes;
        for (const auto& e : Sent(from))
            if (!(e.code == msg::PLAY_STEP_DATA && e.payload.size() == 4 &&
                  protocol::LoadBE32(e.payload.data()) == 48))
                codes.push_back(e.code);
        return codes;
    }
    bool Play(protocol::RecorderTime from, protocol::ChannelMask channels) {
        PlayRequest request;
        request.channels = channels;
        request.start = from;
        return m_connection->StartPlayback(request) == client::CommandResult::kDone &&
               WaitMessage(recordings::WM_PLAY_STARTED).has_value();
    }

    platform::CQueueSink m_sink;
    CountingSound m_sound;  // outlives the connection's audio thread
    video::CChannelViews m_views;
    std::unique_ptr<sim::CRecorderSim> m_recorder;
    std::unique_ptr<client::CConnection> m_connection;
    std::mutex m_lock;
    std::vector<platform::PostedMessage> m_messages;
};

std::uint32_t Word(const sim::JournalEntry& e) {
    return e.payload.size() >= 4 ? protocol::LoadBE32(e.payload.data()) : 0xFFFFFFFFu;
}

TEST_F(PlaybackSessionTest, CalendarDayAndPicturesThatMatchTheRecording) {
    Start({});
    CSearchService& search = m_connection->Search();
    ASSERT_TRUE(search.RequestMonths(SearchSide::Playback));
    EXPECT_FALSE(search.RequestMonths(SearchSide::Playback)) << "one request at a time";
    const auto months = WaitMessage(protocol::WM_PLAY_MONTH_READY);
    ASSERT_TRUE(months && months->data);
    const auto records = timeline::ParseMonthInfo(*months->data);
    const auto page = timeline::OpeningPage(records, 2026);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->year, 2011);
    EXPECT_EQ(page->month0, 2);
    EXPECT_FALSE(search.Busy());
    ASSERT_TRUE(search.RequestDay(SearchSide::Playback, 2010, 9, 11));
    const auto day = WaitMessage(recordings::WM_PLAY_DAY_READY);
    ASSERT_TRUE(day && day->data);
    EXPECT_EQ(day->wParam, DayParam(2010, 9, 11));
    EXPECT_EQ(timeline::ParseDayInfo(*day->data).size(), 3u);

    const std::size_t mark = m_recorder->Journal().size();
    ASSERT_TRUE(Play(kMorning, 0x3));
    // Live view stops before the recorder is let to send: LIVE_STOP, then the first credit.
    ASSERT_TRUE(WaitFor([&] {
        const auto c = SentCodes(mark);
        return std::find(c.begin(), c.end(), msg::PLAY_STEP_DATA) != c.end();
    }));
    const auto codes = SentCodes(mark);
    const auto request = std::find(codes.begin(), codes.end(), msg::PLAY_ON_REQ);
    const auto stop = std::find(codes.begin(), codes.end(), msg::LIVE_STOP);
    const auto credit = std::find(codes.begin(), codes.end(), msg::PLAY_STEP_DATA);
    ASSERT_NE(credit, codes.end());
    EXPECT_LT(request, stop);
    EXPECT_LT(stop, credit);
    EXPECT_EQ(Word(Sent(mark)[static_cast<std::size_t>(credit - codes.begin())]), 93u);

    ASSERT_TRUE(WaitFor([&] { return Shown(0) >= 10 && Shown(1) >= 10; }));
    // Every pixel of the last picture shown is the recorded frame of its time.
    for (int channel = 0; channel < 2; ++channel) {
        const video::ChannelView& view = m_views.Channel(channel);
        std::lock_guard lock(view.lock);
        const video::PaneTexts texts = video::MakePaneTexts(view, m_views.OsdMode(), m_views);
        EXPECT_EQ(texts.line2.rfind("R-PLAY", 0), 0u) << texts.line2;
        EXPECT_EQ(view.title, "CH" + std::to_string(channel + 1));
        const std::int64_t ms = view.shownMillis;
        const std::int64_t second = ms / 1000 % 86400;
        const int frame = static_cast<int>((ms % 1000 * 25 + 999) / 1000);
        const auto expected = sim::MakeH264TestPattern(
            channel, static_cast<std::uint32_t>(second * 25 + frame), view.width, view.height);
        ASSERT_EQ(view.width, 704);
        ASSERT_NE(view.frame, nullptr);
        std::vector<std::uint8_t> shown(video::kPictureBufferSize);
        ASSERT_GT(video::PackPicture(*view.frame, view.doubleLines, shown.data(), shown.size()),
                  0u);
        EXPECT_TRUE(std::equal(expected.y.begin(), expected.y.end(), shown.begin()))
            << "channel " << channel << " at " << ms;
    }
}

TEST_F(PlaybackSessionTest, ButtonsSendTheRecordersSequences) {
    Start({});
    ASSERT_TRUE(Play(kMorning, 0xF));
    ASSERT_TRUE(WaitFor([&] { return Shown(0) >= 5; }));
    CPlaybackService& playback = m_connection->Playback();

    // The recorder has received `code` since `from`.
    const auto received = [&](std::size_t from, int code) {
        return WaitFor([&] {
            const auto c = SentCodes(from);
            return std::find(c.begin(), c.end(), code) != c.end();
        });
    };
    // Pause, then forward from pause: PAUSE, a positioned FORWARD at the position, 93.
    std::size_t mark = m_recorder->Journal().size();
    m_connection->PlayCommand(PlayCommand::Pause, 0xF);
    ASSERT_TRUE(WaitFor([&] { return playback.Pause() == PauseState::Paused; }));
    m_connection->Drain();
    ASSERT_TRUE(received(mark, msg::PLAY_PAUSE));
    const std::int64_t position = playback.PositionMillis() / 1000;
    mark = m_recorder->Journal().size();
    m_connection->PlayCommand(PlayCommand::Forward, 0xF);
    m_connection->Drain();
    ASSERT_TRUE(WaitFor([&] { return SentCodes(mark).size() >= 3; }));
    auto sent = Sent(mark);
    ASSERT_EQ(sent[0].code, msg::PLAY_PAUSE);
    ASSERT_EQ(sent[1].code, msg::PLAY_FORWARD);
    ASSERT_EQ(sent[1].payload.size(), kPlayRequestSize);
    EXPECT_EQ(protocol::LoadBE32(sent[1].payload.data() + 16),
              static_cast<std::uint32_t>(position));
    EXPECT_EQ(sent[2].code, msg::PLAY_STEP_DATA);
    EXPECT_EQ(Word(sent[2]), 93u);
    // Re-positioning lands on the last frame shown and streams on from there.
    const std::uint64_t before = Shown(0);
    ASSERT_TRUE(WaitFor([&] { return Shown(0) >= before + 10; }));
    EXPECT_EQ(playback.Pause(), PauseState::Streaming);
    EXPECT_GE(playback.PositionMillis() / 1000, position);

    // Forward while playing forward: +2. The recorder sends at twice real time and the
    // client shows it so, waiting for nothing.
    m_connection->PlayCommand(PlayCommand::Forward, 0xF);
    m_connection->Drain();
    ASSERT_TRUE(WaitFor([&] { return playback.Speed() == 2; }));
    const std::int64_t fastFrom = playback.PositionMillis();
    const auto fastStart = Clock::now();
    std::this_thread::sleep_for(2s);
    const auto fastWall =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - fastStart).count();
    // A client pacing at +2 would keep the shown time to the wall clock. (Under a sanitizer
    // the in-process recorder itself cannot encode at twice real time: checked in plain
    // builds only.)
    if (taviro::testing::kSanitizerSlowdown == 1) {
        EXPECT_GE(playback.PositionMillis() - fastFrom, fastWall * 3 / 2)
            << "no real-time wait at +2";
    }
    m_connection->PlayCommand(PlayCommand::Pause, 0xF);
    m_connection->Drain();
    m_connection->PlayCommand(PlayCommand::Forward, 0xF);  // from pause: +1 again
    m_connection->Drain();
    ASSERT_TRUE(WaitFor(
        [&] { return playback.Speed() == 1 && playback.Pause() == PauseState::Streaming; }));

    // Next step while playing at normal speed. The recorder is a credit ahead of the
    // picture, so the step is taken from the picture, as from pause: PAUSE, FORWARD at its
    // second, credit 1; landed there, PAUSE, NEXT_STEP, CH_CHANGE with the view, credit 1.
    // Every channel of the view then shows the recording's next frame.
    ASSERT_TRUE(WaitFor([&] { return Shown(0) >= 50; }));  // well ahead by now
    const auto shownAt = [&](int channel) {
        const video::ChannelView& view = m_views.Channel(channel);
        std::lock_guard lock(view.lock);
        return view.shownMillis;
    };
    // Every picture the two panes show, in order, until the step has been shown a while.
    std::array<std::vector<std::int64_t>, 2> pictures;
    const auto sample = [&] {
        for (int c = 0; c < 2; ++c) {
            auto& seen = pictures[static_cast<std::size_t>(c)];
            const std::int64_t now = shownAt(c);
            if (seen.empty() || seen.back() != now)
                seen.push_back(now);
        }
    };
    mark = m_recorder->Journal().size();
    m_connection->PlayCommand(PlayCommand::NextStep, 0x3);
    // Until the step has been asked for and the panes have kept still a while.
    const auto pressed = Clock::now();
    auto changed = pressed;
    const auto still = 500ms * taviro::testing::kSanitizerSlowdown;
    while (Clock::now() - pressed < 10s * taviro::testing::kSanitizerSlowdown) {
        const auto sizes = pictures[0].size() + pictures[1].size();
        sample();
        if (pictures[0].size() + pictures[1].size() != sizes)
            changed = Clock::now();
        if (Clock::now() - changed > still) {
            const auto c = SentCodes(mark);
            if (std::find(c.begin(), c.end(), msg::PLAY_NEXT_STEP) != c.end())
                break;
        }
        std::this_thread::sleep_for(1ms);
    }
    m_connection->Drain();
    ASSERT_TRUE(received(mark, msg::PLAY_NEXT_STEP));
    for (const auto& seen : pictures) {
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen.back() - seen[seen.size() - 2], 40) << "one frame at 25 a second";
    }
    const std::int64_t stepFrom = pictures[0][pictures[0].size() - 2];
    sent = Sent(mark);
    // Credits of the playback that ran when the step was pressed may go out before it.
    const auto pause = std::find_if(sent.begin(), sent.end(),
                                    [](const auto& e) { return e.code == msg::PLAY_PAUSE; });
    ASSERT_TRUE(pause != sent.end());
    EXPECT_TRUE(std::all_of(sent.begin(), pause,
                            [](const auto& e) { return e.code == msg::PLAY_STEP_DATA; }));
    sent.erase(sent.begin(), pause);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].code, msg::PLAY_PAUSE);
    // A recorder ahead of the picture is brought back to it first. Under a sanitizer the
    // decoders can have caught up with everything the recorder sent: then it stands on the
    // picture and the step goes out at once.
    if (taviro::testing::kSanitizerSlowdown == 1 || sent[1].code == msg::PLAY_FORWARD) {
        EXPECT_EQ(sent[1].code, msg::PLAY_FORWARD);
        ASSERT_EQ(sent[1].payload.size(), kPlayRequestSize);
        EXPECT_EQ(protocol::LoadBE32(sent[1].payload.data()), 0x3u);
        EXPECT_EQ(protocol::LoadBE32(sent[1].payload.data() + 16),
                  static_cast<std::uint32_t>(stepFrom / 1000));
        EXPECT_EQ(Word(sent[2]), 1u);
    } else {
        EXPECT_EQ(sent[1].code, msg::PLAY_NEXT_STEP);
    }
    const auto step = std::find_if(sent.begin(), sent.end(),
                                   [](const auto& e) { return e.code == msg::PLAY_NEXT_STEP; });
    ASSERT_TRUE(step != sent.end() && step + 2 < sent.end());
    EXPECT_EQ((step - 1)->code, msg::PLAY_PAUSE);
    EXPECT_EQ((step + 1)->code, msg::PLAY_CH_CHANGE);
    EXPECT_EQ(Word(*(step + 1)), 0x3u);
    EXPECT_EQ((step + 2)->code, msg::PLAY_STEP_DATA);
    EXPECT_EQ(Word(*(step + 2)), 1u);

    // Next step from pause: a positioned FORWARD and credit 1; the step then follows.
    mark = m_recorder->Journal().size();
    m_connection->PlayCommand(PlayCommand::Pause, 0x3);
    m_connection->Drain();
    ASSERT_TRUE(WaitFor([&] { return playback.Pause() == PauseState::Paused; }));
    ASSERT_TRUE(received(mark, msg::PLAY_PAUSE));
    std::this_thread::sleep_for(300ms);  // what was under way has arrived and was dropped
    const std::uint64_t paused = Shown(0);
    mark = m_recorder->Journal().size();
    m_connection->PlayCommand(PlayCommand::NextStep, 0x3);
    m_connection->Drain();
    ASSERT_TRUE(WaitFor([&] { return Shown(0) > paused; }));
    const auto codes = SentCodes(mark);
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], msg::PLAY_FORWARD);
    EXPECT_EQ(codes[1], msg::PLAY_STEP_DATA);
    EXPECT_TRUE(received(mark, msg::PLAY_NEXT_STEP)) << "landed: the step is taken";

    // Stop: RPLAY_STOP, the recorder's acknowledgement, the window told.
    mark = m_recorder->Journal().size();
    m_connection->StopPlayback(false);
    m_connection->Drain();
    ASSERT_TRUE(WaitMessage(recordings::WM_PLAY_STOPPED));
    EXPECT_FALSE(playback.Running());
    ASSERT_TRUE(WaitFor([&] {
        const auto journal = m_recorder->Journal();
        return std::any_of(journal.begin() + static_cast<std::ptrdiff_t>(mark), journal.end(),
                           [](const sim::JournalEntry& e) { return e.IsTx(msg::PLAY_OFF_ACK); });
    }));
    EXPECT_TRUE(received(mark, msg::RPLAY_STOP));
}

TEST_F(PlaybackSessionTest, FailureStopsPlaybackAndLiveViewComesBack) {
    sim::SimConfig config;
    config.play_fail_after = 40;
    config.play_fail_code = 86;
    Start(config, 2);
    ASSERT_TRUE(Play(kMorning, 0x3));
    ASSERT_TRUE(WaitMessage(recordings::WM_PLAY_STOPPED));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(m_lock);
        return std::any_of(m_messages.begin(), m_messages.end(), [](const auto& m) {
            return m.message == platform::WM_RECORDER_NOTIFY &&
                   m.lParam == platform::NotifyParam(6, 3);
        });
    }));
    ASSERT_TRUE(WaitFor([&] { return m_connection->LiveRunning(); }));
    // The live request follows the failure, at least 100 ms later.
    const auto journal = m_recorder->Journal();
    const auto fail = std::find_if(journal.begin(), journal.end(),
                                   [](const auto& e) { return e.IsTx(msg::PLAY_ON_FAIL); });
    ASSERT_NE(fail, journal.end());
    const auto live =
        std::find_if(fail, journal.end(), [](const auto& e) { return e.IsRx(msg::LIVE_REQ); });
    ASSERT_NE(live, journal.end());
    EXPECT_GE(live->t - fail->t, 0.1);
    // A refused request: the notification, nothing plays.
    m_connection->Close(client::CloseKind::kDisconnect);
    m_connection.reset();
    sim::SimConfig refused;
    refused.play_reason = 83;
    Start(refused, 2);
    PlayRequest request;
    request.channels = 0x3;
    request.start = kMorning;
    m_connection->StartPlayback(request);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(m_lock);
        return std::any_of(m_messages.begin(), m_messages.end(), [](const auto& m) {
            return m.message == platform::WM_RECORDER_NOTIFY &&
                   m.lParam == platform::NotifyParam(4, 0);
        });
    }));
    EXPECT_FALSE(m_connection->Playback().Running());
    EXPECT_FALSE(m_connection->Playback().Requested());
}

TEST_F(PlaybackSessionTest, RepliesDuringNormalSpeedAreReadAtOnceAndTheRecorderStaysACreditAhead) {
    // 16 channels at 5 pictures a second: a credit's worth of frames is over a second of
    // recording. A reply that waited behind the pictures for their moments would take that.
    sim::SimConfig config;
    config.live_width = 352;
    config.live_height = 240;
    Start(config, 16, 5);
    ASSERT_TRUE(Play(kMorning, protocol::kAllChannels));
    const auto shownTotal = [&] {
        std::uint64_t total = 0;
        for (int c = 0; c < protocol::kMaxChannels; ++c)
            total += Shown(c);
        return total;
    };
    ASSERT_TRUE(WaitFor([&] { return shownTotal() >= 100; }));
    CSearchService& search = m_connection->Search();
    for (int day = 11; day <= 12; ++day) {
        const auto asked = Clock::now();
        ASSERT_TRUE(search.RequestDay(SearchSide::Playback, 2010, 9, day));
        const auto answer = WaitMessage(recordings::WM_PLAY_DAY_READY);
        ASSERT_TRUE(answer);
        EXPECT_LT(Clock::now() - asked, 500ms * taviro::testing::kSanitizerSlowdown);
        std::lock_guard lock(m_lock);
        m_messages.clear();
    }
    // The credit is granted as the pictures are shown: the recorder never has more than
    // the first credit and one batch beyond the screen.
    for (int i = 0; i < 20; ++i) {
        std::uint64_t granted = 0;
        for (const auto& e : Sent())
            if (e.code == msg::PLAY_STEP_DATA)
                granted += Word(e);
        EXPECT_LE(granted, shownTotal() + 93 + 48);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(m_connection->Playback().Speed(), 1);
}

TEST_F(PlaybackSessionTest, SoundIsHeardWithItsPictures) {
    // The recorder interleaves 125 sound blocks a second (8 ms each) with the pictures and
    // sends them a credit ahead of the screen. What has been heard may lead the picture
    // shown by the chunk just handed to the device (40 blocks, 320 ms), never by the
    // recorder's lead, and never lag it.
    CountingSound& sound = m_sound;
    sim::SimConfig config;
    config.live_width = 352;
    config.live_height = 240;
    config.audio_channels = 0x1;
    Start(config, 1, 25, &sound);
    ASSERT_TRUE(Play(kMorning, 0x1));
    const auto shownMillis = [&] {
        const video::ChannelView& view = m_views.Channel(0);
        std::lock_guard lock(view.lock);
        return view.shownMillis;
    };
    ASSERT_TRUE(WaitFor([&] { return sound.Blocks() >= 40 && Shown(0) >= 10; }));
    std::int64_t most = 0;
    std::int64_t least = 0;
    const auto begin = Clock::now();
    while (Clock::now() - begin < 6s) {
        const auto heard = static_cast<std::int64_t>(sound.Blocks()) * 8;
        const std::int64_t shown = shownMillis() - std::int64_t{kMorning} * 1000;
        most = std::max(most, heard - shown);
        least = std::min(least, heard - shown);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_LE(most, 320 + 100 * taviro::testing::kSanitizerSlowdown);
    EXPECT_GE(least, -100 * taviro::testing::kSanitizerSlowdown);
}

TEST_F(PlaybackSessionTest, NormalSpeedKeepsToTheWallClock) {
    // The recorder sends as fast as the credit allows; the client shows each frame at its
    // moment. Over 20 s the shown time keeps its distance to the wall clock within 50 ms.
    sim::SimConfig config;
    config.live_width = 352;
    config.live_height = 240;
    Start(config, 1);
    ASSERT_TRUE(Play(kMorning, 0x1));
    ASSERT_TRUE(WaitFor([&] { return Shown(0) >= 25; }));
    const auto millis = [&] {
        const video::ChannelView& view = m_views.Channel(0);
        std::lock_guard lock(view.lock);
        return view.shownMillis;
    };
    const auto begin = Clock::now();
    const std::int64_t first = millis();
    std::int64_t worst = 0;
    while (Clock::now() - begin < 20s) {
        std::this_thread::sleep_for(97ms);
        const auto wall =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
        // One frame interval (40 ms) of sampling granularity is allowed on top.
        worst = std::max(worst, std::abs((millis() - first) - wall) - 40);
    }
    EXPECT_LE(worst, 50 * taviro::testing::kSanitizerSlowdown);
}

}  // namespace
}  // namespace taviro::recordings
