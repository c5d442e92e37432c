/*
 * Checks how a desktop colour preference and the application palette combine into one dark or
 * light answer, and that the tray icon follows it. A fake portal serves the preference over the
 * real session bus, so reads and change signals travel as genuine D-Bus messages. Each test sets
 * the palette before it creates the scheme, starts the scheme after the portal is published, and
 * polls where the answer arrives asynchronously. The tests share the process-wide palette and the
 * portal's bus name, so each portal must be gone before the next one is published.
 */
#include "test_environment.h"

#include "ui/shell/desktop_color_scheme.h"
#include "ui/shell/tray_icon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>

using namespace kelvra;

namespace {

// The settings part of an XDG desktop portal, on its own bus connection.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    FakePortal(uint scheme, bool wrapTwice) : m_scheme(scheme), m_wrapTwice(wrapTwice)
    {
        m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    }
    ~FakePortal() override
    {
        // Giving up the name here lets the next portal register it, and lets
        // thePaletteDecidesOtherwise() go on without a portal once its inner block ends.
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        m_connection.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    bool publish()
    {
        // The object is registered first, so a client that sees the name can already read from it;
        // the && skips the name when the export fails.
        return m_connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots) &&
               m_connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    void change(uint scheme)
    {
        // The stored value changes before the signal goes out, so a Read prompted by the signal
        // returns the new scheme. The signal wraps its value once, whatever m_wrapTwice says.
        m_scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
        m_connection.send(signal);
    }

public Q_SLOTS:
    QDBusVariant Read(const QString& nameSpace, const QString& key) // NOLINT: D-Bus names
    {
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
            return {};
        }
        // Portals before version 2 put the value in one variant more than they declare.
        const QVariant value = QVariant::fromValue(m_scheme);
        return m_wrapTwice ? QDBusVariant(QVariant::fromValue(QDBusVariant(value))) : QDBusVariant(value);
    }

private:
    // QDBusConnection has no default constructor; this placeholder stands until the constructor
    // body assigns the named connection.
    QDBusConnection m_connection{QString()};
    uint m_scheme;
    bool m_wrapTwice;
};

QPalette paletteWithWindow(const QColor& colour)
{
    QPalette palette;
    palette.setColor(QPalette::Window, colour);
    return palette;
}

} // namespace

class TestDesktopColorScheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { KELVRA_REQUIRE_SESSION_BUS(); }

    void thePortalsPreferenceWins_data()
    {
        QTest::addColumn<bool>("wrapTwice");
        QTest::newRow("portal version 2") << false;
        QTest::newRow("older portal") << true;
    }

    // The portal says dark over a light palette; its change signal turns the tray icon's bars
    // from white to black.
    void thePortalsPreferenceWins()
    {
        QFETCH(bool, wrapTwice);
        // A white window makes the palette answer light, so a dark result below can come from
        // nowhere but the portal.
        QGuiApplication::setPalette(paletteWithWindow(Qt::white));
        FakePortal portal(1, wrapTwice);
        QVERIFY(portal.publish());

        DesktopColorScheme scheme;
        // The spy and the tray are attached before start(), so the first change is counted and
        // reaches the icon.
        QSignalSpy changed(&scheme, &DesktopColorScheme::changed);
        TrayIcon tray(&scheme);
        QCOMPARE(tray.panelTone(), PanelTone::light);
        scheme.start();
        QTRY_VERIFY(scheme.isDark());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(tray.panelTone(), PanelTone::dark);
        // 84 x 72 is the 21 x 18 design times 4, which leaves no margins. The middle bar spans x =
        // 9.25 to 11.75 in the design, so 37 to 47 here, and the point (42, 36) lies at its
        // centre, away from the smoothed edges.
        const QImage darkIcon = tray.systemTrayIcon().icon().pixmap(QSize(84, 72)).toImage();
        QCOMPARE(darkIcon.pixelColor(42, 36), QColor(Qt::white));

        portal.change(2);
        QTRY_VERIFY(!scheme.isDark());
        // Tells a stated preference for light from no preference at all: the optional holds false
        // here, while it is empty in the next test.
        QCOMPARE(*scheme.portalPrefersDark(), false);
        QCOMPARE(tray.systemTrayIcon().icon().pixmap(QSize(84, 72)).toImage().pixelColor(42, 36), QColor(Qt::black));
    }

    // Without a portal, or with "no preference", the palette decides and its changes count.
    void thePaletteDecidesOtherwise()
    {
        QGuiApplication::setPalette(paletteWithWindow(Qt::white));
        {
            FakePortal portal(0, false);
            QVERIFY(portal.publish());
            DesktopColorScheme scheme;
            scheme.start();
            // The expected result is that nothing changes, so there is no condition to poll for;
            // the fixed wait gives the portal's reply time to arrive before the checks.
            QTest::qWait(300);
            QVERIFY(!scheme.portalPrefersDark());
            QVERIFY(!scheme.isDark());
        }
        DesktopColorScheme scheme; // no portal at all now
        QSignalSpy changed(&scheme, &DesktopColorScheme::changed);
        scheme.start();
        QGuiApplication::setPalette(paletteWithWindow(QColor(30, 30, 30)));
        // At least one signal is enough, as the test does not fix how many a palette change may
        // cause.
        QTRY_VERIFY(changed.size() >= 1);
        QVERIFY(scheme.isDark());
        QGuiApplication::setPalette(paletteWithWindow(Qt::white));
        // Checked without polling: once setPalette() has returned, isDark() must already give the
        // new answer.
        QVERIFY(!scheme.isDark());
    }
};

KELVRA_X11_WIDGETS_TEST_MAIN(TestDesktopColorScheme)
#include "test_desktop_color_scheme.moc"
