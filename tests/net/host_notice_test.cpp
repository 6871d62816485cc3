// The host's notice on its menu's bottom bar is drawn again whenever it changes, so that a
// window that redraws only what changed shows the new one (who joined, who left, how the
// partner came) and never keeps the old.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "net/enet_link.h"
#include "net/play.h"
#include "net/secure_link.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/machine_state.h"
#include "platform/pc.h"

namespace {

struct NoRecord final : dos::stream::Sink {
  void put(const dos::stream::Entry&) override {}
};

// A menu's red bar along the bottom row.
void menu_bar() {
  auto& m = dos::detail::machine();
  for (int i = 0; i < dos::text_cols; ++i)
    m.cells[static_cast<std::size_t>(24 * dos::text_cols + i)].attr = 0x4F;
}

net::GameHooks menu_hooks() {
  net::GameHooks hooks;
  hooks.phase = [] { return net::Phase::menu; };
  hooks.finnish = [] { return false; };
  hooks.step_ms = [] { return 10; };
  hooks.sulo_keys = [] { return net::SuloKeys{}; };
  return hooks;
}

std::string bottom_row() {
  std::string s;
  const auto& cells = dos::detail::machine().cells;
  for (int i = 0; i < dos::text_cols; ++i)
    s.push_back(static_cast<char>(cells[static_cast<std::size_t>(24 * dos::text_cols + i)].ch));
  return s;
}

TEST(HostNotice, AChangedNoticeIsDrawnAgainOnTheMenusBar) {
  dos::HeadlessHost host;
  dos::boot(host);
  menu_bar();
  auto node = net::EnetNode::listen(0);
  std::string way = " - first way";
  net::GameHooks hooks = menu_hooks();
  hooks.way_note = [&way](const std::string&, std::optional<int>) { return way; };
  NoRecord record;
  net::HostSource source(*node, hooks, record, "1.0", [] { return net::Welcome{}; });
  source.keep_up();
  EXPECT_NE(bottom_row().find("Waiting for a partner on port " + std::to_string(node->port()) +
                              " - first way"),
            std::string::npos)
      << bottom_row();
  for (const char* next : {" - second way", " - a third, longer way than the others"}) {
    dos::take_dirty_rows();
    way = next;
    usleep(2000);  // the host looks after the network once a millisecond at most
    source.keep_up();
    EXPECT_NE(bottom_row().find(next), std::string::npos) << bottom_row();
    const dos::DirtyRows rows = dos::take_dirty_rows();
    EXPECT_TRUE(rows.first <= 24 && 24 < rows.last) << next;
  }
  // Unchanged, nothing to draw.
  usleep(2000);
  source.keep_up();
  EXPECT_TRUE(dos::take_dirty_rows().empty());
}

TEST(HostNotice, TwoCodesFitTheBarBesideAShorterLine) {
  dos::HeadlessHost host;
  dos::boot(host);
  menu_bar();
  auto node = net::EnetNode::listen(0);
  const auto clock = [] { return std::int64_t{0}; };
  net::JoinGate gate(net::HostCode::of("ABCDEFGH", net::cheapest_cost), clock,
                     net::HostCode::of("WXYZWXYZ", net::cheapest_cost));
  NoRecord record;
  net::HostSource source(*node, menu_hooks(), record, "1.0", [] { return net::Welcome{}; });
  source.admit_through(gate);
  source.keep_up();
  EXPECT_EQ(bottom_row().rfind(" Waiting on port " + std::to_string(node->port()) + " - code ", 0),
            0u)
      << bottom_row();
  EXPECT_NE(bottom_row().find(" - watch code "), std::string::npos) << bottom_row();
}

}  // namespace
