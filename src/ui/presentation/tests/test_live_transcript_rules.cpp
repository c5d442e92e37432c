#include "presentation_tests.h"

#include "ui/presentation/provisional_reveal.h"
#include "ui/presentation/transcript_follow.h"

#include <QTest>

using namespace kelvra;
using namespace kelvra::ProvisionalReveal;

namespace {

TranscriptTurn turn(const QString& text, qsizetype confirmed, bool provisional)
{
    TranscriptTurn t;
    t.id = QStringLiteral("you|100");
    t.text = text;
    t.confirmedTextCharacterCount = confirmed;
    t.isProvisional = provisional;
    return t;
}

// Applies a plan to the end, as the row's render task does when nothing cancels it.
TypedText typeOut(const RevealPlan& plan)
{
    TypedText typed = plan.start;
    for (const TypingStep& step : plan.steps) typed.visibleProvisional += step.character;
    return typed;
}

QString typedCharacters(const RevealPlan& plan)
{
    QString text;
    for (const TypingStep& step : plan.steps) text += step.character;
    return text;
}

} // namespace

class LiveTranscriptRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void growingProvisionalTextTypesOnlyTheNewCharacters()
    {
        const auto first = TranscriptRenderTarget::of(turn(QStringLiteral("hello"), 0, true), true);
        const RevealPlan typingHello = plan(first, {});
        QCOMPARE(typedCharacters(typingHello), QStringLiteral("hello"));
        const TypedText afterHello = typeOut(typingHello);
        QCOMPARE(displayedProvisional(first, afterHello), QStringLiteral("hello"));

        const auto grown = TranscriptRenderTarget::of(turn(QStringLiteral("hello world"), 0, true), true);
        const RevealPlan typingWorld = plan(grown, afterHello);
        QCOMPARE(typingWorld.start.visibleProvisional, QStringLiteral("hello"));
        QCOMPARE(typedCharacters(typingWorld), QStringLiteral(" world"));
        for (const TypingStep& step : typingWorld.steps) QCOMPARE(step.delayMilliseconds, 20);
        // Before any character is typed the row still shows what it had.
        QCOMPARE(displayedProvisional(grown, typingWorld.start), QStringLiteral("hello"));

        // Confirmed unchanged: nothing is retyped, nothing provisional remains (the cursor goes with it).
        const TypedText afterWorld = typeOut(typingWorld);
        const auto confirmed = TranscriptRenderTarget::of(turn(QStringLiteral("hello world"), 11, false), true);
        QCOMPARE(confirmed.provisional, QString());
        const RevealPlan settle = plan(confirmed, afterWorld);
        QVERIFY(settle.steps.isEmpty());
        QCOMPARE(settle.start, (TypedText{QStringLiteral("hello world"), QString()}));
    }

    void confirmationThatMovesTextDoesNotRetype()
    {
        const TypedText typed{QString(), QStringLiteral("we ship on friday")};
        const auto partly = TranscriptRenderTarget::of(turn(QStringLiteral("we ship on friday after"), 8, true), true);
        const RevealPlan next = plan(partly, typed);
        QCOMPARE(next.start.visibleProvisional, QStringLiteral("on friday"));
        QCOMPARE(typedCharacters(next), QStringLiteral(" after"));
    }

    void revisedTextIsShownWholeAtOnce()
    {
        const TypedText typed{QString(), QStringLiteral("the budget")};
        const auto revised = TranscriptRenderTarget::of(turn(QStringLiteral("that budget review"), 0, true), true);
        QCOMPARE(alreadyVisible(revised, typed), std::nullopt);
        QCOMPARE(displayedProvisional(revised, typed), QStringLiteral("that budget review"));
        const RevealPlan shownWhole = plan(revised, typed);
        QVERIFY(shownWhole.steps.isEmpty());
        QCOMPARE(shownWhole.start.visibleProvisional, QStringLiteral("that budget review"));

        // Confirmed text that no longer matches what was shown is not typed over either.
        const auto otherConfirmed = TranscriptRenderTarget::of(turn(QStringLiteral("then we go"), 4, true), true);
        QCOMPARE(alreadyVisible(otherConfirmed, TypedText{QStringLiteral("the"), QStringLiteral("")}), std::optional<QString>(QString()));
        QCOMPARE(alreadyVisible(otherConfirmed, TypedText{QStringLiteral("thin"), QString()}), std::nullopt);
    }

    void rowsThatDoNotAnimateShowTheirTextAtOnce()
    {
        // Reduced motion, or another row owns the animation: the target does not animate.
        const auto still = TranscriptRenderTarget::of(turn(QStringLiteral("hello world"), 6, true), false);
        QCOMPARE(displayedProvisional(still, {}), QStringLiteral("world"));
        const RevealPlan atOnce = plan(still, {});
        QVERIFY(atOnce.steps.isEmpty());
        QCOMPARE(atOnce.start, (TypedText{QStringLiteral("hello "), QStringLiteral("world")}));
    }

    void typingSpeedsUpWhenFarBehind()
    {
        const QString text(40, QLatin1Char('a'));
        const RevealPlan longPlan = plan(TranscriptRenderTarget::of(turn(text, 0, true), true), {});
        QCOMPARE(longPlan.steps.size(), 40);
        QCOMPARE(longPlan.steps.first().delayMilliseconds, 5);  // 40 remain
        QCOMPARE(longPlan.steps.at(9).delayMilliseconds, 5);    // 31 remain
        QCOMPARE(longPlan.steps.at(10).delayMilliseconds, 10);  // 30 remain
        QCOMPARE(longPlan.steps.at(27).delayMilliseconds, 10);  // 13 remain
        QCOMPARE(longPlan.steps.at(28).delayMilliseconds, 20);  // 12 remain
        // Progress is reported every fourth character and at punctuation.
        const RevealPlan sentence = plan(TranscriptRenderTarget::of(turn(QStringLiteral("ok, then go"), 0, true), true), {});
        QStringList reported;
        for (const TypingStep& step : sentence.steps) if (step.reportsProgress) reported << step.character;
        QCOMPARE(reported, (QStringList{QStringLiteral(","), QStringLiteral(" "), QStringLiteral("n")}));
    }

    void typingGoesByWholeCharacters()
    {
        // "é" written as e + combining accent, and an emoji with a skin tone, are one character each.
        const QString text = QStringLiteral("cafe\u0301 \U0001F44D\U0001F3FD");
        auto t = turn(text, 0, true);
        const RevealPlan p = plan(TranscriptRenderTarget::of(t, true), {});
        QCOMPARE(p.steps.size(), 6);
        QCOMPARE(p.steps.at(3).character, QStringLiteral("e\u0301"));
        QCOMPARE(typeOut(p).visibleProvisional, text);
        // The confirmed count is in characters too.
        t.confirmedTextCharacterCount = 4;
        QCOMPARE(TranscriptRenderTarget::of(t, true).confirmed, QStringLiteral("cafe\u0301"));
    }

    void mainWindowFollowsUntilTheUserScrollsBack()
    {
        TranscriptAutoScrollState scroll;
        const double viewport = 230;
        scroll.contentFrameChanged({0, 200}, viewport, true); // fits: follows
        QVERIFY(scroll.followsLatest);
        scroll.contentFrameChanged({-400, 600 - 400 + 0}, viewport, true); // grew and was scrolled to the end
        QVERIFY(scroll.followsLatest);
        // The user scrolls up by 100 points without the content growing.
        scroll.contentFrameChanged({-300, 300}, viewport, true);
        QVERIFY(!scroll.followsLatest);
        QVERIFY(scroll.showsLatestButton(true));
        QVERIFY(!scroll.shouldScrollToLatest(true));
        // A new turn arrives: the content grows, the view does not move, following stays off.
        scroll.contentFrameChanged({-300, 360}, viewport, true);
        QVERIFY(!scroll.followsLatest);
        // Scrolling back to within 48 points of the bottom resumes following without the button.
        scroll.contentFrameChanged({-350, 270}, viewport, true);
        QVERIFY(scroll.followsLatest);
        QVERIFY(!scroll.showsLatestButton(true));
    }

    void smallMovementsAndUnmeasuredViewportsChangeNothing()
    {
        TranscriptAutoScrollState scroll;
        scroll.contentFrameChanged({-400, 600}, 0, true); // viewport not measured yet
        QCOMPARE(scroll, TranscriptAutoScrollState{});
        scroll.contentFrameChanged({-400, 600}, 230, true);
        scroll.contentFrameChanged({-399.5, 600.5}, 230, true); // half a point
        QVERIFY(scroll.followsLatest);
        scroll.contentFrameChanged({-300, 720}, 230, true); // moved down but also grew: layout, not the user
        QVERIFY(scroll.followsLatest);
    }

    void panelAlwaysFollows()
    {
        TranscriptAutoScrollState scroll;
        scroll.followsLatest = false;
        scroll.contentFrameChanged({-300, 300}, 164, false);
        QVERIFY(scroll.followsLatest);
        QVERIFY(scroll.shouldScrollToLatest(false));
        QVERIFY(!scroll.showsLatestButton(false));
    }
};

namespace {
const kelvra::testing::RegisterTest<LiveTranscriptRulesTest> registered;
}

#include "test_live_transcript_rules.moc"
