#pragma once

// Tests that need a service of scripts/test-env: the X display, the session bus, the keyring or the
// audio server. Outside the test environment they skip with a line "needs the <service> of
// scripts/test-env"; inside it a missing service is a failure. CTest reports a test as skipped
// only when nothing ran (QtTest's totals: 0 passed, 0 failed); one that ran some cases passes or
// fails by them. QtTest counts initTestCase and cleanupTestCase as cases that pass, so a test whose
// every function needs a service requires it in initTestCase: a skip there skips the whole test.

#include <QByteArray>
#include <QTest>

#include <cstdio>

namespace kelvra::testing {

inline bool insideTestEnvironment() { return qgetenv("KELVRA_TEST_ENV") == "1"; }

// Skip-or-fail for main(), before the application object exists (that object already needs the
// display). Returns false when the test must not run: outside the test environment it prints the
// skip line and the totals in QtTest's form (so that CTest reports the test as skipped), inside it a
// missing display is reported and `exitCode` set to 1. With the display there, the test runs on the
// X11 platform.
inline bool testDisplayReady(int& exitCode)
{
    exitCode = 0;
    if (!insideTestEnvironment()) {
        std::fputs("SKIP   : main() needs the X display of scripts/test-env\n"
                   "Totals: 0 passed, 0 failed, 1 skipped, 0 blacklisted, 0ms\n", stdout);
        return false;
    }
    if (qgetenv("DISPLAY").isEmpty()) {
        std::fputs("FAIL!  : main() the test environment has no X display (see its log)\n", stdout);
        exitCode = 1;
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

} // namespace kelvra::testing

// In a test function: skips outside the test environment; inside it, fails unless `available`.
#define KELVRA_REQUIRE_TEST_SERVICE(service, available)                                          \
    do {                                                                                         \
        if (!::kelvra::testing::insideTestEnvironment()) {                                       \
            QSKIP("needs the " service " of scripts/test-env");                                  \
        }                                                                                        \
        QVERIFY2((available), "the test environment has no " service " (see its log)");          \
    } while (false)

#define KELVRA_REQUIRE_DISPLAY() KELVRA_REQUIRE_TEST_SERVICE("X display", !qgetenv("DISPLAY").isEmpty())
#define KELVRA_REQUIRE_AUDIO_SERVER() KELVRA_REQUIRE_TEST_SERVICE("audio server", !qgetenv("PULSE_SERVER").isEmpty())
// The test file includes <QDBusConnection>.
#define KELVRA_REQUIRE_SESSION_BUS() KELVRA_REQUIRE_TEST_SERVICE("session bus", QDBusConnection::sessionBus().isConnected())
// The keyring is probed by the test itself (a save and a remove), after this.
#define KELVRA_REQUIRE_KEYRING() KELVRA_REQUIRE_TEST_SERVICE("keyring", true)

// A widgets test (the file includes <QApplication>) on the real X display inside the test environment (the tests default to the
// offscreen platform), offscreen elsewhere so that it can start and skip.
#define KELVRA_X11_WIDGETS_TEST_MAIN(TestClass)                                                  \
    int main(int argc, char** argv)                                                              \
    {                                                                                            \
        if (::kelvra::testing::insideTestEnvironment() && !qgetenv("DISPLAY").isEmpty()) {       \
            qputenv("QT_QPA_PLATFORM", "xcb");                                                   \
        }                                                                                        \
        QApplication app(argc, argv);                                                            \
        TestClass test;                                                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                                               \
        return QTest::qExec(&test, argc, argv);                                                  \
    }
