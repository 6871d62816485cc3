// Shared by the platform tests: a fresh machine on a headless host for every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace platform_test {

class Machine : public ::testing::Test {
 protected:
  void SetUp() override { dos::boot(host); }

  // The characters of screen row `row` (1-based), columns from..to (1-based, inclusive).
  std::string row_text(int row, int from = 1, int to = 80) const {
    return host.text_row(row).substr(static_cast<std::size_t>(from - 1),
                                     static_cast<std::size_t>(to - from + 1));
  }

  void graphics() {
    int driver = 0, mode = 2;
    dos::initgraph(&driver, &mode, "");
  }

  dos::HeadlessHost host;
};

}  // namespace platform_test
