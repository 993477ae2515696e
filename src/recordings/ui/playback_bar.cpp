#include "recordings/ui/playback_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "controls/ui/skin_style.h"
#include "timeline/timeline.h"
#include "timeline/ui/timeline_page.h"

namespace taviro::recordings::ui {

namespace {

using controls::ui::SkinColour;

}  // namespace

CPlaybackBar::CPlaybackBar(QWidget* parent) : QWidget(parent) {}

int CPlaybackBar::XOf(std::int64_t second) const {
    const std::int64_t span = std::max(1, m_spanTo - m_spanFrom);
    return static_cast<int>(std::clamp<std::int64_t>(second - m_spanFrom, 0, span) * width() /
                            span);
}

void CPlaybackBar::mousePressEvent(QMouseEvent* event) {
    // The nearest event mark within a few pixels of the click, the later one on a tie.
    const int x = static_cast<int>(event->position().x());
    const timeline::DayEventMark* hit = nullptr;
    int best = 4;
    for (const timeline::DayEventMark& e : m_events) {
        if ((e.channels & m_channels) == 0 || e.end < m_spanFrom || e.start > m_spanTo)
            continue;
        const int x0 = XOf(e.start);
        const int x1 = std::max(x0 + 2, XOf(e.end));
        const int distance = x < x0 ? x0 - x : (x > x1 ? x - x1 : 0);
        if (distance <= best) {
            best = distance;
            hit = &e;
        }
    }
    if (hit == nullptr || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    emit EventPressed(std::max(hit->start, m_spanFrom));
}

void CPlaybackBar::SetDay(std::int64_t dayStart, std::vector<timeline::DayInfoRecord> records,
                          protocol::ChannelMask channels) {
    m_dayStart = dayStart;
    m_records = std::move(records);
    m_channels = channels;
    update();
}

void CPlaybackBar::Clear() {
    m_records.clear();
    m_position = -1;
    update();
}

void CPlaybackBar::SetMarks(std::optional<int> in, std::optional<int> out) {
    if (in == m_in && out == m_out)
        return;
    m_in = in;
    m_out = out;
    update();
}

void CPlaybackBar::SetEvents(std::vector<timeline::DayEventMark> events) {
    m_events = std::move(events);
    update();
}

void CPlaybackBar::SetSpan(int from, int to) {
    if (to <= from || (from == m_spanFrom && to == m_spanTo))
        return;
    m_spanFrom = from;
    m_spanTo = to;
    update();
}

void CPlaybackBar::SetPosition(int secondOfDay) {
    if (secondOfDay == m_position)
        return;
    m_position = secondOfDay;
    update();
}

void CPlaybackBar::paintEvent(QPaintEvent*) {
    namespace c = controls::ui::skin_colour;
    QPainter p(this);
    p.fillRect(rect(), SkinColour(c::kField));
    const auto xOf = [this](std::int64_t second) { return XOf(second); };
    // The recordings in the upper rows, the events in the lower ones.
    const int recorded = m_events.empty() ? height() : std::max(2, height() - 3);
    // Continuous stretches first, event stretches over them.
    for (const bool event : {false, true}) {
        for (const timeline::DayInfoRecord& r : m_records) {
            if ((r.channels & m_channels) == 0 || r.end < r.start ||
                ((r.kinds & timeline::kKindEvent) != 0) != event ||
                (r.kinds & (timeline::kKindEvent | timeline::kKindContinuous)) == 0)
                continue;
            const std::int64_t from = r.start - m_dayStart;
            const std::int64_t to = r.end - m_dayStart;
            if (to < m_spanFrom || from > m_spanTo)
                continue;
            const int x0 = xOf(from);
            const int x1 = std::max(x0 + 1, xOf(to));
            p.fillRect(QRect(x0, 0, x1 - x0, recorded),
                       event ? QColor(0xE0, 0x6C, 0x3C) : SkinColour(c::kAccent));
        }
    }
    for (const timeline::DayEventMark& e : m_events) {
        if ((e.channels & m_channels) == 0 || e.end < m_spanFrom || e.start > m_spanTo)
            continue;
        const int x0 = xOf(e.start);
        p.fillRect(QRect(x0, recorded, std::max(2, xOf(e.end) - x0), height() - recorded),
                   timeline::ui::EventColour(e.kind));
    }
    // The marked range lit, each mark a line of its colour.
    if (m_in && m_out)
        p.fillRect(QRect(xOf(*m_in), 0, std::max(1, xOf(*m_out) - xOf(*m_in)), recorded),
                   QColor(0xFF, 0xFF, 0xFF, 70));
    for (const auto& [mark, colour] :
         {std::pair{m_in, timeline::ui::kInColour}, std::pair{m_out, timeline::ui::kOutColour}}) {
        if (mark && *mark >= m_spanFrom && *mark <= m_spanTo)
            p.fillRect(QRect(xOf(*mark) - 1, 0, 2, height()), colour);
    }
    if (m_position >= 0) {
        p.setPen(Qt::white);
        const int x = xOf(m_position);
        p.drawLine(x, 0, x, height());
    }
}

}  // namespace taviro::recordings::ui
