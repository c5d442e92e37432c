/*
 * Checks the tray icon by reading back its rendered pixels, and the position of the panel that
 * opens beside it. The small helpers turn an image into measurements (bar height, bounds, number
 * of bars in a row, difference in alpha), and the tests compare these with a design of 21 x 18
 * points. In that design five bars 2.5 points wide stand 4 points apart with a margin of 1.25 on
 * either side, so the group is 5 * 2.5 + 4 * 1.5 = 18.5 points wide. Tolerances of a pixel or two
 * absorb antialiased edges.
 */
#include "ui/shell/menu_bar_icon_renderer.h"
#include "ui/shell/tray_panel_placement.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QTest>

using namespace kelvra;
using Kind = RecordingState::Kind;

// Lets Kind be used as a column type in the test data.
Q_DECLARE_METATYPE(kelvra::RecordingState::Kind)

namespace {

bool opaque(const QImage& image, int x, int y)
{
    // Counts a pixel as part of a bar from about half coverage, so a faint antialiased edge does
    // not add to a measured size.
    return qAlpha(image.pixel(x, y)) > 127;
}

// Height in pixels of the opaque run in one column, and the middle of that run.
struct Column {
    int height = 0;
    double middle = 0;
};

// Takes the first and last opaque rows. With rows 2 to 5 opaque the height is 4 and the middle (2
// + 5 + 1) / 2 = 4.0, measured from pixel edges, so it compares directly with half the image
// height. A column with nothing opaque gives height 0.
Column measureColumn(const QImage& image, int x)
{
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (opaque(image, x, y)) {
            if (top < 0) top = y;
            bottom = y;
        }
    }
    if (top < 0) return {};
    return {bottom - top + 1, (top + bottom + 1) / 2.0};
}

// Starts from a null rectangle, which uniting ignores, so an image without opaque pixels yields an
// empty result.
QRect opaqueBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (opaque(image, x, y)) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// Separate opaque runs along one row: the number of bars that row crosses.
int runsInRow(const QImage& image, int y)
{
    int runs = 0;
    bool inside = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool now = opaque(image, x, y);
        // Counts the steps from clear to opaque, so a bar several pixels wide counts once.
        if (now && !inside) ++runs;
        inside = now;
    }
    return runs;
}

// Looks at alpha alone and walks the size of `a`, so `b` must be at least as large.
int largestAlphaDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max(largest, std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))));
        }
    }
    return largest;
}

const QList<Kind> allKinds{Kind::idle, Kind::recording, Kind::processing, Kind::error, Kind::done};

} // namespace

class TestMenuBarIcon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void barsFollowTheHeightTable_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QList<double>>("heights");
        // Heights are in points, listed from the left bar to the right one.
        QTest::newRow("idle") << Kind::idle << QList<double>{6, 11, 17, 9, 14};
        QTest::newRow("recording") << Kind::recording << QList<double>{7, 13, 18, 10, 15};
        QTest::newRow("processing") << Kind::processing << QList<double>{6, 11, 16, 11, 6};
        QTest::newRow("error") << Kind::error << QList<double>{16, 7, 5, 7, 16};
        QTest::newRow("done") << Kind::done << QList<double>{5, 9, 14, 18, 12};
    }

    // Read back from the pixels: at 4 px per point each bar's column is as tall as the table says,
    // centred vertically, and the 1.5-point gaps between bars stay empty.
    void barsFollowTheHeightTable()
    {
        QFETCH(Kind, kind);
        QFETCH(QList<double>, heights);
        constexpr double scale = 4.0;
        const QImage image = KelvraMenuBarIconRenderer::image(kind, QSize(84, 72), PanelTone::light);
        QCOMPARE(image.size(), QSize(84, 72));
        for (int i = 0; i < 5; ++i) {
            // The middle of bar i: left margin, i steps of 4 points, half a bar. Bar 0 gives 2.5 *
            // 4 = pixel 10, bar 1 gives 6.5 * 4 = pixel 26.
            const int centreX = static_cast<int>((1.25 + 4.0 * i + 1.25) * scale);
            const Column column = measureColumn(image, centreX);
            QVERIFY2(std::abs(column.height - heights[i] * scale) <= 1.5,
                     qPrintable(QStringLiteral("bar %1: %2 px").arg(i).arg(column.height)));
            QVERIFY2(std::abs(column.middle - 36.0) <= 1.0, qPrintable(QStringLiteral("bar %1 middle %2").arg(i).arg(column.middle)));
            if (i < 4) {
                // The middle of the gap after bar i: for bar 0, (1.25 + 2.5 + 0.75) * 4 = pixel
                // 18, between bar edges at 15 and 21. The last bar has no gap after it.
                const int gapX = static_cast<int>((1.25 + 4.0 * i + 2.5 + 0.75) * scale);
                QCOMPARE(measureColumn(image, gapX).height, 0);
            }
        }
    }

    void errorIsSymmetricAndUnlikeProcessing()
    {
        const QImage error = KelvraMenuBarIconRenderer::image(Kind::error, QSize(84, 72), PanelTone::light);
        // Equal to its mirror image up to the rasteriser's rounding of edge coverage.
        QVERIFY(largestAlphaDifference(error, error.mirrored(true, false)) <= 2);
        // The counter-check: idle is lopsided (6 against 14 points at the ends), so its mirror
        // image must differ strongly. This shows that the comparison above can fail, which blank
        // images would hide.
        QVERIFY(largestAlphaDifference(KelvraMenuBarIconRenderer::image(Kind::idle, QSize(84, 72), PanelTone::light),
                                       KelvraMenuBarIconRenderer::image(Kind::idle, QSize(84, 72), PanelTone::light).mirrored(true, false)) > 200);
        // Processing has symmetric heights as well, so symmetry alone would not tell the two
        // apart.
        QVERIFY(error != KelvraMenuBarIconRenderer::image(Kind::processing, QSize(84, 72), PanelTone::light));
        // Every state looks different from every other.
        for (int a = 0; a < allKinds.size(); ++a) {
            for (int b = a + 1; b < allKinds.size(); ++b) {
                QVERIFY(KelvraMenuBarIconRenderer::image(allKinds[a], QSize(42, 36), PanelTone::light) !=
                        KelvraMenuBarIconRenderer::image(allKinds[b], QSize(42, 36), PanelTone::light));
            }
        }
    }

    void fitsAnyTraySize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("devicePixelRatio");
        QTest::newRow("design size") << QSize(21, 18) << 1.0;
        QTest::newRow("16 px") << QSize(16, 16) << 1.0;
        QTest::newRow("22 px at 2x") << QSize(22, 22) << 2.0;
        QTest::newRow("24 px at 1.25x") << QSize(24, 24) << 1.25;
        QTest::newRow("wide slot") << QSize(48, 20) << 1.0;
        QTest::newRow("tall slot") << QSize(32, 64) << 1.0;
    }

    // Scaled uniformly and centred: the group keeps the design's margins, all five bars are
    // separate, and the tallest bar of `recording` spans the full design height.
    void fitsAnyTraySize()
    {
        QFETCH(QSize, size);
        QFETCH(double, devicePixelRatio);
        for (Kind kind : allKinds) {
            const QImage image = KelvraMenuBarIconRenderer::image(kind, size, PanelTone::dark, devicePixelRatio);
            QCOMPARE(image.devicePixelRatio(), devicePixelRatio);
            const QSize pixels = image.size();
            // The requested size is in logical pixels and the image in device pixels: 24 at 1.25
            // gives 30.
            QCOMPARE(pixels, (QSizeF(size) * devicePixelRatio).toSize());
            // The tighter side decides. The 48 x 20 slot is limited by its height (20 / 18 =
            // 1.11), the 32 x 64 slot by its width (32 / 21 = 1.52).
            const double scale = std::min(pixels.width() / 21.0, pixels.height() / 18.0);
            const QRect bounds = opaqueBounds(image);
            QVERIFY(!bounds.isEmpty());
            // The same for all kinds, since they differ in bar heights and not in bar positions.
            const double groupWidth = 18.5 * scale;
            QVERIFY2(std::abs(bounds.width() - groupWidth) <= 2.0, qPrintable(QStringLiteral("width %1").arg(bounds.width())));
            QVERIFY2(std::abs(bounds.left() - (pixels.width() - groupWidth) / 2.0) <= 1.0, qPrintable(QStringLiteral("left %1").arg(bounds.left())));
            // QRect::right() is the last pixel inside, so 1 is added to get the outer edge. The
            // same goes for bottom() below.
            QVERIFY(std::abs((bounds.left() + bounds.right() + 1) / 2.0 - pixels.width() / 2.0) <= 1.0);
            QVERIFY(std::abs((bounds.top() + bounds.bottom() + 1) / 2.0 - pixels.height() / 2.0) <= 1.0);
            // From this scale on a gap is at least 2.25 px wide and so holds at least one wholly
            // clear pixel. Of the sizes above, 22 px at 2x and the tall slot get this far.
            if (scale >= 1.5) {
                // Bars of at least 5 points all cross the middle row as separate shapes.
                QCOMPARE(runsInRow(image, pixels.height() / 2), 5);
            }
            if (kind == Kind::recording) {
                QVERIFY(std::abs(bounds.height() - 18.0 * scale) <= 1.0);
            }
        }
    }

    void barColourFollowsThePanelTone()
    {
        // The middle of the tallest bar is fully covered.
        const QImage onLight = KelvraMenuBarIconRenderer::image(Kind::idle, QSize(84, 72), PanelTone::light);
        const QImage onDark = KelvraMenuBarIconRenderer::image(Kind::idle, QSize(84, 72), PanelTone::dark);
        // Pixel (42, 36) is the centre of the image and of the third bar, which spans x 37 to 47.
        // Away from the edges the colour is not blended.
        QCOMPARE(onLight.pixelColor(42, 36), QColor(Qt::black));
        QCOMPARE(onDark.pixelColor(42, 36), QColor(Qt::white));
        QCOMPARE(onLight.pixelColor(0, 0).alpha(), 0);
    }

    // The tray asks the icon for its own size and scale.
    void iconDrawsAtTheSizeTheTrayAsks()
    {
        const QIcon icon = KelvraMenuBarIconRenderer::icon(Kind::recording, PanelTone::light);
        QVERIFY(!icon.isNull());
        QVERIFY(!icon.availableSizes().isEmpty());
        const QPixmap pixmap = icon.pixmap(QSize(22, 22), 2.0);
        QCOMPARE(pixmap.size(), QSize(44, 44));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        // QImage equality also compares the format, and going through a pixmap may change it, so
        // the expected image is converted first.
        QCOMPARE(pixmap.toImage(), KelvraMenuBarIconRenderer::image(Kind::recording, QSize(22, 22), PanelTone::light, 2.0)
                                       .convertToFormat(pixmap.toImage().format()));
    }

    void panelOpensBesideTheIconInsideTheScreen_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("available");
        // In the first row the icon's centre is x 611 (integer rounding), less half the panel's
        // width 170 gives 441. Vertically a 4 px gap follows the icon's lower edge at 24, giving
        // 28.
        QTest::addColumn<QPoint>("expected");
        // A 340 x 480 panel on a 1280 x 800 screen with a 24 px panel at the top or the bottom.
        QTest::newRow("top panel, icon mid-screen") << QRect(600, 0, 24, 24) << QRect(0, 24, 1280, 776) << QPoint(441, 28);
        // Centring would give 1261 - 170 = 1091, but the panel must end by 1280, so x stops at
        // 1280 - 340 = 940.
        QTest::newRow("top panel, icon at the right edge") << QRect(1250, 0, 24, 24) << QRect(0, 24, 1280, 776) << QPoint(940, 28);
        // No room below, so the panel goes above the icon: 776 - 4 - 480 = 292.
        QTest::newRow("bottom panel, icon at the right") << QRect(1250, 776, 24, 24) << QRect(0, 0, 1280, 776) << QPoint(940, 292);
        QTest::newRow("bottom panel, icon at the left") << QRect(2, 776, 24, 24) << QRect(0, 0, 1280, 776) << QPoint(0, 292);
        // Below the pointer the panel would end at 505 + 480 = 985, past 800, so it goes above:
        // 500 - 4 - 480 = 16.
        QTest::newRow("pointer in the middle") << QRect(640, 500, 1, 1) << QRect(0, 0, 1280, 800) << QPoint(470, 16);
        // Nothing fits here, so the panel's top left corner meets that of the available area and
        // the rest runs over.
        QTest::newRow("screen smaller than the panel") << QRect(100, 0, 24, 24) << QRect(0, 24, 300, 400) << QPoint(0, 24);
    }

    void panelOpensBesideTheIconInsideTheScreen()
    {
        QFETCH(QRect, anchor);
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        QCOMPARE(trayPanelPosition(anchor, QSize(340, 480), available), expected);
    }
};

// Pixmaps and icons need a GUI application object, unlike tests that draw on QImage alone.
QTEST_MAIN(TestMenuBarIcon)
#include "test_menu_bar_icon.moc"
