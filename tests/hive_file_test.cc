// SPDX-License-Identifier: MIT
// The hive file's place on disk, from the environment.
#include "hive_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(HiveLocationTest, FollowsTheVariablesInOrder) {
  struct Case {
    const char* regput_hive;
    const char* xdg;
    const char* home;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"/x/h.reg", "/xdg", "/home/u", "/x/h.reg"},
      {"rel.reg", nullptr, nullptr, "rel.reg"},
      {"", "/xdg", "/home/u", "/xdg/regput/HKEY_CURRENT_USER.reg"},
      {nullptr, "/xdg", "/home/u", "/xdg/regput/HKEY_CURRENT_USER.reg"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/regput/HKEY_CURRENT_USER.reg"},
      {nullptr, "", "/home/u", "/home/u/.local/share/regput/HKEY_CURRENT_USER.reg"},
      {nullptr, "relative", "/home/u", "/home/u/.local/share/regput/HKEY_CURRENT_USER.reg"},
      {nullptr, nullptr, "", std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HivePathFrom(c.regput_hive, c.xdg, c.home), c.path);
  }
}

}  // namespace
