#include "detection/zoom_meeting_evidence.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kelvra::ZoomMeetingEvidence {
namespace {

const QStringList& screenShareMarkers()
{
    static const QStringList markers{QStringLiteral("zoom share"), QStringLiteral("screen share"), QStringLiteral("screen sharing"),
                                     QStringLiteral("sharing screen"), QStringLiteral("you are sharing")};
    return markers;
}

const QStringList& meetingMarkers()
{
    static const QStringList markers{QStringLiteral("zoom meeting"),  QStringLiteral("zoom webinar"), QStringLiteral("meeting controls"),
                                     QStringLiteral("breakout room"), QStringLiteral("waiting room"), QStringLiteral("participants")};
    return markers;
}

// Titles of Zoom's own screens outside meetings (compared whole).
const QSet<QString>& genericTitles()
{
    static const QSet<QString> titles{QString(),
                                      QStringLiteral("zoom"),
                                      QStringLiteral("zoom.us"),
                                      QStringLiteral("zoom workplace"),
                                      QStringLiteral("zoom workplace desktop"),
                                      QStringLiteral("home"),
                                      QStringLiteral("team chat"),
                                      QStringLiteral("mail"),
                                      QStringLiteral("calendar"),
                                      QStringLiteral("contacts"),
                                      QStringLiteral("clips"),
                                      QStringLiteral("whiteboards"),
                                      QStringLiteral("settings"),
                                      QStringLiteral("preferences"),
                                      QStringLiteral("sign in"),
                                      QStringLiteral("updates")};
    return titles;
}

bool containsAny(const QString& normalizedTitle, const QStringList& markers)
{
    return std::any_of(markers.begin(), markers.end(), [&](const QString& marker) { return normalizedTitle.contains(marker); });
}

bool isScreenShareTitle(const QString& title)
{
    return containsAny(normalized(title), screenShareMarkers());
}

bool isGenericTitle(const QString& title)
{
    return genericTitles().contains(normalized(title));
}

bool isCandidate(const ZoomWindowSnapshot& window)
{
    return window.layer == 0 && window.width >= kMinimumCandidateSide && window.height >= kMinimumCandidateSide;
}

QString integerText(double value)
{
    // Written as the whole number the size truncates to; sizes that are not numbers read 0.
    return std::isfinite(value) ? QString::number(static_cast<qint64>(value)) : QStringLiteral("0");
}

} // namespace

QString normalized(const QString& title)
{
    return title.trimmed().toLower();
}

bool indicatesMeeting(const QVector<ZoomWindowSnapshot>& windows)
{
    if (std::any_of(windows.begin(), windows.end(), [](const ZoomWindowSnapshot& w) { return isScreenShareTitle(w.title); })) {
        return true;
    }
    QVector<ZoomWindowSnapshot> candidates;
    std::copy_if(windows.begin(), windows.end(), std::back_inserter(candidates), isCandidate);
    if (candidates.isEmpty()) {
        return false;
    }
    if (std::any_of(candidates.begin(), candidates.end(),
                    [](const ZoomWindowSnapshot& w) { return containsAny(normalized(w.title), meetingMarkers()); })) {
        return true;
    }
    const bool hasSpecificTitle =
        std::any_of(candidates.begin(), candidates.end(), [](const ZoomWindowSnapshot& w) { return !isGenericTitle(w.title); });
    const bool hasMeetingSizedWindow = std::any_of(candidates.begin(), candidates.end(), [](const ZoomWindowSnapshot& w) {
        return w.width >= kMeetingWidth && w.height >= kMeetingHeight;
    });
    if (!hasMeetingSizedWindow) {
        return false;
    }
    // A lone large window with a specific title is some other Zoom screen, not a meeting.
    return hasSpecificTitle && candidates.size() >= 2;
}

QString bestMeetingTitle(const QVector<ZoomWindowSnapshot>& windows)
{
    QVector<ZoomWindowSnapshot> named;
    std::copy_if(windows.begin(), windows.end(), std::back_inserter(named), [](const ZoomWindowSnapshot& w) {
        return w.layer == 0 && !isGenericTitle(w.title) && !isScreenShareTitle(w.title);
    });
    if (named.isEmpty()) {
        return QStringLiteral("Zoom Meeting");
    }
    std::stable_sort(named.begin(), named.end(),
                     [](const ZoomWindowSnapshot& a, const ZoomWindowSnapshot& b) { return a.width * a.height > b.width * b.height; });
    return named.first().title.trimmed();
}

QString describe(const QVector<ZoomWindowSnapshot>& windows)
{
    QStringList parts;
    parts.reserve(windows.size());
    for (const ZoomWindowSnapshot& window : windows) {
        parts.append(QStringLiteral("%1 [%2x%3 l%4]")
                         .arg(window.title.isEmpty() ? QStringLiteral("(untitled)") : window.title, integerText(window.width),
                              integerText(window.height), QString::number(window.layer)));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace kelvra::ZoomMeetingEvidence
