#include "ui/shell/application_icon.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace kelvra;

class TestApplicationIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The PNG at launcher sizes: bars in paper colour on the ink tile, gaps between the bars, and
    // transparent corners outside the rounded tile.
    void drawsTheBarsOnTheTile_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::newRow("48") << 48;
        QTest::newRow("256") << 256;
    }
    void drawsTheBarsOnTheTile()
    {
        QFETCH(int, pixels);
        const QImage image = ApplicationIcon::image(pixels);
        QCOMPARE(image.size(), QSize(pixels, pixels));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(pixels - 1, pixels - 1)), 0);

        const double scale = pixels / ApplicationIcon::canvas;
        const auto colorAt = [&](QPointF canvasPoint) {
            return image.pixelColor(static_cast<int>(canvasPoint.x() * scale), static_cast<int>(canvasPoint.y() * scale));
        };
        const QVector<QRectF> bars = ApplicationIcon::barRects();
        QCOMPARE(bars.size(), 5);
        for (int i = 0; i < bars.size(); ++i) {
            QVERIFY(ApplicationIcon::tileRect().contains(bars[i]));
            QCOMPARE(colorAt(bars[i].center()), ApplicationIcon::barColor());
            if (i > 0) {
                const QPointF gap((bars[i - 1].right() + bars[i].left()) / 2, ApplicationIcon::canvas / 2);
                QCOMPARE(colorAt(gap), ApplicationIcon::tileColor());
            }
        }
    }

    // The SVG is one well-formed document whose shapes are the ones the PNG shows.
    void svgShowsTheSameDrawing()
    {
        const QImage image = ApplicationIcon::image(static_cast<int>(ApplicationIcon::canvas));
        QXmlStreamReader xml(ApplicationIcon::svg());
        int rects = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (xml.name() == QLatin1String("svg")) {
                QCOMPARE(xml.attributes().value(QLatin1String("viewBox")).toString(), QStringLiteral("0 0 256 256"));
                continue;
            }
            QCOMPARE(xml.name().toString(), QStringLiteral("rect"));
            ++rects;
            const auto attribute = [&](const char* name) { return xml.attributes().value(QLatin1String(name)).toDouble(); };
            const QRectF rect(attribute("x"), attribute("y"), attribute("width"), attribute("height"));
            const QColor fill(xml.attributes().value(QLatin1String("fill")).toString());
            // The tile's own colour shows left of the bars; a bar's at its centre.
            const QPointF probe = rects == 1 ? QPointF(rect.x() + rect.width() * 0.1, rect.center().y()) : rect.center();
            QCOMPARE(image.pixelColor(probe.toPoint()), fill);
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(rects, 6); // the tile and five bars
    }
};

QTEST_GUILESS_MAIN(TestApplicationIcon)
#include "test_application_icon.moc"
