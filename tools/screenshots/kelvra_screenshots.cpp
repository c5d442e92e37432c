// Renders the panel and the main window in their main states, light and dark, into PNG files:
//   kelvra-screenshots FOLDER
// The scenes are the real QML over a coordinator whose state is set directly, with a few sample
// notes in a temporary home folder. scripts/screenshots builds and runs it on the test display.
#include "app/app_coordinator.h"
#include "temp_home.h"
#include "ui/models/notes_browser.h"
#include "ui/models/theme.h"
#include "ui/screens/desktop_screens.h"

#include "base/paths.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>

using namespace kelvra;

namespace {

void writeNote(const QString& name, const QString& text, const QDateTime& modified)
{
    QFile file(Paths::notes() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.toUtf8());
    file.close();
    file.open(QIODevice::ReadWrite);
    file.setFileTime(modified, QFileDevice::FileModificationTime);
}

void writeSampleNotes()
{
    QDir().mkpath(Paths::notes());
    const QDateTime now = QDateTime::currentDateTime();
    writeNote(QStringLiteral("260303-1405.md"),
              QStringLiteral("# Budget review\n\n## Summary\nThe team agreed to move the launch by one week so that **QA** can finish the "
                             "regression pass.\n\n## Decisions\n- Launch on *Friday the 13th*, after the final review\n- Hire two engineers "
                             "for the marketing site\n\n## Action items\n- [x] Share the revised budget with finance\n- [ ] Book the "
                             "review room for Thursday\n- [ ] Draft the release notes in `docs/release.md`\n"),
              now.addSecs(-2 * 3600));
    writeNote(QStringLiteral("260302-0930.md"), QStringLiteral("# Weekly sync\n\n- Hiring plan on track\n- Retro moved to Monday\n"), now.addDays(-1));
    writeNote(QStringLiteral("260226-1600.md"), QStringLiteral("# Design critique\n\nNotes on the onboarding flow.\n"), now.addDays(-5));
    writeNote(QStringLiteral("260219-1100.md"), QStringLiteral("# Customer call: Northwind\n\nThey want an export to CSV.\n"), now.addDays(-12));
}

TranscriptTurn turn(Speaker speaker, std::optional<QString> label, double start, double end, const QString& text, qsizetype confirmed)
{
    TranscriptTurn t;
    t.speaker = speaker;
    t.speakerLabel = std::move(label);
    t.startTime = start;
    t.endTime = end;
    t.id = TranscriptTurn::makeID(speaker, start);
    t.text = text;
    t.confirmedTextCharacterCount = confirmed;
    t.isProvisional = confirmed < text.size();
    return t;
}

QVector<TranscriptTurn> liveTurns()
{
    return {
        turn(Speaker::other, QStringLiteral("Other 1"), 3.2, 9.8, QStringLiteral("Thanks everyone for joining. Let's start with the budget for next quarter."), 1000),
        turn(Speaker::you, std::nullopt, 10.4, 15.1, QStringLiteral("I think we should ship the release on Friday, after the final review."), 1000),
        turn(Speaker::other, QStringLiteral("Other 2"), 15.9, 21.7, QStringLiteral("Marketing needs two more engineers before the launch."), 1000),
        turn(Speaker::you, std::nullopt, 22.3, 26.0, QStringLiteral("Agreed. Let's put the hiring plan on the agenda for"), 36),
    };
}

bool save(QQuickWindow* window, const QString& path)
{
    QTest::qWait(400); // animations settle, images load
    window->requestUpdate();
    QTest::qWait(100);
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: kelvra-screenshots FOLDER\n");
        return 2;
    }
    const QString folder = QDir(arguments.at(1)).absolutePath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }

    testing::TempHome home;
    writeSampleNotes();
    KelvraConfig config;
    config.hasCompletedOnboarding = true;
    AppCoordinator coordinator(CoordinatorEnvironment{}, config);
    coordinator.refreshRecentNotes();
    AppState& state = coordinator.appState();
    DesktopScreens::Options options;
    options.followSystemAppearance = false;
    options.panelHidesWhenInactive = false;
    DesktopScreens screens(coordinator, options);
    screens.theme().setReduceMotion(true); // render each state as it settles

    struct Scene {
        const char* name;
        std::function<void()> apply;
    };
    const QDateTime now = QDateTime::currentDateTime();
    const std::vector<Scene> scenes{
        {"idle", [&] {
             state.setBackgroundProcessingCount(0);
             state.setProcessingStartedAt(std::nullopt);
             state.setLiveTranscriptTurns({});
             state.setState(RecordingState::idle());
         }},
        {"recording", [&] {
             state.setState(RecordingState::recording(now.addSecs(-26), QStringLiteral("Manual Recording"), RecordingScope::systemAudio));
             state.setLiveTranscriptTurns(liveTurns());
         }},
        {"processing", [&] {
             state.setBackgroundProcessingCount(1);
             state.setProcessingStartedAt(now.addSecs(-75));
             state.setState(RecordingState::processing(QStringLiteral("Generating notes\u2026")));
         }},
        {"done", [&] {
             state.setBackgroundProcessingCount(0);
             state.setProcessingStartedAt(std::nullopt);
             state.setLiveTranscriptTurns({});
             state.setState(RecordingState::done());
         }},
        {"error", [&] {
             state.setState(RecordingState::error(QStringLiteral("Transcription failed: No Parakeet model is loaded for transcription.")));
         }},
    };

    bool ok = true;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        screens.theme().setAppearance(appearance);
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const Scene& scene : scenes) {
            scene.apply();
            screens.showPanel(QRect(1250, 776, 24, 24));
            QQuickWindow* panel = screens.panel();
            if (!panel) return 1;
            ok = save(panel, QStringLiteral("%1/panel-%2-%3.png").arg(folder, QString::fromLatin1(scene.name), suffix)) && ok;
            panel->hide();
            screens.showMainWindow();
            QQuickWindow* window = screens.mainWindow();
            if (!window) return 1;
            ok = save(window, QStringLiteral("%1/window-%2-%3.png").arg(folder, QString::fromLatin1(scene.name), suffix)) && ok;
            window->hide();
        }
    }
    return ok ? 0 : 1;
}
