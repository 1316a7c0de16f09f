/*
 * Pins the exact words that deviceChangeName returns for a device's arrival and its removal.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/link/DeviceMonitor.h"

namespace isp {
namespace {

TEST(DeviceMonitor, ChangeNamesAreDistinctWords) {
    EXPECT_STREQ(deviceChangeName(DeviceChange::Arrival), "arrival");
    EXPECT_STREQ(deviceChangeName(DeviceChange::Removal), "removal");
}

}  // namespace
}  // namespace isp
