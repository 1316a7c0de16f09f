// The --json writer on its own: numbers of every size come out whole, so a
// line controller never reads a cut-off number such as "123." (found by the
// writer's fuzz target).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "apps/cli/Json.h"

namespace isp::cli {
namespace {

TEST(JsonWriter, NumbersOfEverySizeAreWrittenWhole) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {1.5, R"({"v":1.500})"},
        {-0.0004, R"({"v":-0.000})"},
        {-1.8923528825464363e28, R"({"v":-18923528825464363216558620672.000})"},
        {std::numeric_limits<double>::quiet_NaN(), R"({"v":null})"},
        {-std::numeric_limits<double>::infinity(), R"({"v":null})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonObject().add("v", c.value).str(), c.expected) << c.value;
    }
    const std::string largest = JsonObject().add("v", std::numeric_limits<double>::max()).str();
    EXPECT_EQ(largest.substr(largest.size() - 5), ".000}");
    EXPECT_EQ(largest.size(), std::string(R"({"v":.000})").size() + 309);
}

}  // namespace
}  // namespace isp::cli
