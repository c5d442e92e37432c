// Runs every test class of this folder in one program.
#include "presentation_tests.h"

#include <QGuiApplication>
#include <QTest>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int failures = 0;
    for (const auto& make : kelvra::testing::presentationTests()) {
        const std::unique_ptr<QObject> test = make();
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures;
}
