#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace kelvra::testing {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

inline std::vector<TestFactory>& presentationTests()
{
    static std::vector<TestFactory> tests;
    return tests;
}

// Registers a test class at start-up: `const kelvra::testing::RegisterTest<MyTest> registered;`.
template <typename T>
struct RegisterTest {
    RegisterTest() { presentationTests().push_back([] { return std::make_unique<T>(); }); }
};

} // namespace kelvra::testing
