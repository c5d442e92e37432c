#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <optional>

namespace kelvra::testing {

// CTest's SKIP_RETURN_CODE of tests that need the test environment's display.
constexpr int skipReturnCode = 77;

// For the main() of a test that shows real windows on the test environment's X display (checked
// before the application object exists, which needs the display). Outside scripts/test-env the
// test is skipped; inside it, a missing display fails it. Returns the code to exit with, or
// nothing when the display is there; then the test runs on the X11 platform.
inline std::optional<int> requireTestDisplay()
{
    if (qgetenv("KELVRA_TEST_ENV") != "1") {
        std::fputs("SKIP: needs the display of scripts/test-env\n", stderr);
        return skipReturnCode;
    }
    if (qgetenv("DISPLAY").isEmpty()) {
        std::fputs("FAIL: the test environment has no display (is Xvfb installed?)\n", stderr);
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return std::nullopt;
}

} // namespace kelvra::testing
