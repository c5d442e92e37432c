#pragma once

// The shell's tests run against the X display and the session bus of scripts/test-env. Outside it
// they skip in initTestCase (CTest reports them as skipped); inside it a missing service fails.

#include <QApplication>
#include <QByteArray>
#include <QDBusConnection>
#include <QTest>

#define KELVRA_REQUIRE_TEST_DISPLAY()                                                                       \
    do {                                                                                                    \
        if (qgetenv("KELVRA_TEST_ENV") != "1") {                                                            \
            QSKIP("needs the X display of scripts/test-env");                                               \
        }                                                                                                   \
        QVERIFY2(!qgetenv("DISPLAY").isEmpty(), "the test environment has no X display (is Xvfb installed?)"); \
    } while (false)

#define KELVRA_REQUIRE_SESSION_BUS()                                                                        \
    do {                                                                                                    \
        if (qgetenv("KELVRA_TEST_ENV") != "1") {                                                            \
            QSKIP("needs the session bus of scripts/test-env");                                             \
        }                                                                                                   \
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the test environment has no session bus");  \
    } while (false)

// A widgets test on the real X display inside the test environment (the tests default to the
// offscreen platform), offscreen elsewhere so that it can start and skip.
#define KELVRA_X11_WIDGETS_TEST_MAIN(TestClass)                                           \
    int main(int argc, char** argv)                                                       \
    {                                                                                     \
        if (qgetenv("KELVRA_TEST_ENV") == "1" && !qgetenv("DISPLAY").isEmpty()) {         \
            qputenv("QT_QPA_PLATFORM", "xcb");                                            \
        }                                                                                 \
        QApplication app(argc, argv);                                                     \
        TestClass test;                                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                                        \
        return QTest::qExec(&test, argc, argv);                                           \
    }
