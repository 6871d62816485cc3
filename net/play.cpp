// net: the host's and the guest's sources, and the guest's catching up.
#include "net/play.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/font.h"
#include "platform/machine.h"
#include "platform/machine_state.h"
#include "platform/pc.h"

namespace net {

namespace {

using dos::stream::Kind;

std::int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Entry to_net(const dos::stream::Entry& e) {
  return Entry{static_cast<std::uint8_t>(e.kind), e.at, e.t_ms, e.code, e.x, e.y, e.value};
}

dos::stream::Entry to_stream(const Entry& e) {
  dos::stream::Entry s;
  s.kind = static_cast<Kind>(e.kind);
  s.at = e.at;
  s.t_ms = e.t_ms;
  s.code = e.code;
  s.x = e.x;
  s.y = e.y;
  s.value = e.value;
  return s;
}

Query to_net(dos::stream::Query q) {
  switch (q) {
    case dos::stream::Query::delay:
      return Query::delay;
    case dos::stream::Query::key_wait:
      return Query::key_wait;
    case dos::stream::Query::poll:
      return Query::poll;
    case dos::stream::Query::clock:
      return Query::clock;
  }
  return Query::poll;
}

// How long a blocked query sleeps between looks at the network and the window.
constexpr std::int64_t blocked_wait_ns = 2'000'000;
// How often the host's stream goes out in the menu when it has no entries, only queries.
constexpr int menu_idle_ms = 100;
// When a guest's press goes once more, after its first two copies.
constexpr std::int64_t again_after_ms = 20;

}  // namespace

std::uint64_t visible_hash() {
  const dos::ScreenView v = dos::screen();
  dos::stream::Hash h;
  h.add_int(static_cast<int>(v.mode));
  if (v.mode == dos::VideoMode::text) {
    // The bottom row is left out: a host writes its own notice over the menu's there.
    for (const dos::Cell& c : v.cells.first((dos::text_rows - 1) * dos::text_cols)) {
      const std::uint8_t b[2] = {c.ch, c.attr};
      h.add(b, 2);
    }
  } else {
    h.add(v.pixels.data(), v.pixels.size());
  }
  h.add(v.dac.data(), v.dac.size());
  return h.value;
}

namespace {
std::function<void(std::uint64_t, std::uint64_t)> key_wait_observer;
std::uint64_t observed_at = 0;

void observe(std::uint64_t at, Query q) {
  if (!key_wait_observer || q != Query::key_wait || at == observed_at) return;
  observed_at = at;
  key_wait_observer(at, visible_hash());
}
}  // namespace

void set_key_wait_observer(std::function<void(std::uint64_t, std::uint64_t)> observer) {
  key_wait_observer = std::move(observer);
  observed_at = 0;
}

// ---------------------------------------------------------------------------
// The notice over the screen.

namespace {
const Overlay* shown_overlay = nullptr;
const std::string no_text;

// Waiting for the partner, as the player sees it: the partner's name.
std::string waiting_text(Role side, bool finnish) {
  if (side == Role::host)
    return finnish ? u8"Odotetaan Suloa..."_cp437 : u8"Waiting for Sulo..."_cp437;
  return finnish ? u8"Odotetaan Vilppua..."_cp437 : u8"Waiting for Vilppu..."_cp437;
}
}  // namespace

std::string to_cp437(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<std::uint8_t>(utf8[i]);
    const std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    bool whole = i + n <= utf8.size();
    for (std::size_t k = 1; k < n && whole; ++k) {
      const auto c = static_cast<std::uint8_t>(utf8[i + k]);
      whole = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    const int c = whole && (n > 1 || b < 0x80) ? dos::unicode_to_cp437(cp) : -1;
    out.push_back(static_cast<char>(c < 0 ? '?' : c));
    i += whole ? n : 1;
  }
  return out;
}

const std::string& overlay_text() {
  return shown_overlay ? shown_overlay->text() : no_text;
}

Overlay::~Overlay() {
  if (shown_overlay == this) shown_overlay = nullptr;
}

void Overlay::show(const std::string& text) {
  if (text == text_) return;
  hide();
  dos::detail::Machine& m = dos::detail::machine();
  mode_ = m.mode;
  const int n = static_cast<int>(text.size());
  if (mode_ == dos::VideoMode::text) {
    // One row in the middle, white on red.
    w_ = std::min(n + 2, dos::text_cols);
    x_ = (dos::text_cols - w_) / 2;
    y_ = 12;
    for (int i = 0; i < w_; ++i) {
      dos::Cell& c = m.cells[static_cast<std::size_t>(y_ * dos::text_cols + x_ + i)];
      saved_.push_back(c.ch);
      saved_.push_back(c.attr);
      c.ch = i == 0 || i > n ? ' ' : static_cast<std::uint8_t>(text[i - 1]);
      c.attr = 0x4F;
    }
    m.text_dirty.touch(y_);
  } else {
    // A box with the text in the 8x8 font: on the field white on black, on a picture its
    // brightest colour on its darkest.
    const bool field = mode_ == dos::VideoMode::graphics;
    const int width = field ? 640 : 320, height = field ? 480 : 200;
    std::uint8_t* pixels = field ? dos::detail::surface.pixels : m.vga.data();
    std::uint8_t fg = 15, bg = 0;
    if (!field) {
      int brightest = -1, darkest = 1 << 20;
      for (int i = 0; i < 256; ++i) {
        const int v = m.dac[static_cast<std::size_t>(3 * i)] +
                      m.dac[static_cast<std::size_t>(3 * i + 1)] +
                      m.dac[static_cast<std::size_t>(3 * i + 2)];
        if (v > brightest) brightest = v, fg = static_cast<std::uint8_t>(i);
        if (v < darkest) darkest = v, bg = static_cast<std::uint8_t>(i);
      }
    }
    w_ = std::min(8 * n + 16, width);
    h_ = 16;
    x_ = (width - w_) / 2;
    y_ = (height - h_) / 2;
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) {
        std::uint8_t& p = pixels[(y_ + y) * width + x_ + x];
        saved_.push_back(p);
        const int gx = x - 8, gy = y - 4, ch = gx / 8;
        const bool ink = gx >= 0 && gy >= 0 && gy < 8 && ch < n &&
                         (dos::detail::font_8x8[static_cast<std::uint8_t>(text[ch])][gy] &
                          (0x80 >> (gx % 8))) != 0;
        p = ink ? fg : bg;
      }
    }
    if (field) {
      for (int y = 0; y < h_; ++y) dos::detail::surface.touch_row(y_ + y);
    } else {
      m.vga_dirty.touch(y_, y_ + h_);
    }
  }
  text_ = text;
  shown_overlay = this;
}

void Overlay::hide() {
  if (text_.empty()) return;
  dos::detail::Machine& m = dos::detail::machine();
  std::size_t k = 0;
  if (m.mode == mode_) {
    if (mode_ == dos::VideoMode::text) {
      for (int i = 0; i < w_; ++i) {
        dos::Cell& c = m.cells[static_cast<std::size_t>(y_ * dos::text_cols + x_ + i)];
        c.ch = saved_[k++];
        c.attr = saved_[k++];
      }
      m.text_dirty.touch(y_);
    } else {
      const bool field = mode_ == dos::VideoMode::graphics;
      const int width = field ? 640 : 320;
      std::uint8_t* pixels = field ? dos::detail::surface.pixels : m.vga.data();
      for (int y = 0; y < h_; ++y) {
        for (int x = 0; x < w_; ++x) pixels[(y_ + y) * width + x_ + x] = saved_[k++];
        if (field) dos::detail::surface.touch_row(y_ + y);
      }
      if (!field) m.vga_dirty.touch(y_, y_ + h_);
    }
  }
  saved_.clear();
  text_.clear();
  if (shown_overlay == this) shown_overlay = nullptr;
}

// ---------------------------------------------------------------------------
// The host.

HostSource::HostSource(EnetNode& node, GameHooks hooks, dos::stream::Sink& record,
                       std::string game_version, std::function<Welcome()> welcome)
    : node_(node),
      hooks_(std::move(hooks)),
      record_(record),
      game_version_(std::move(game_version)),
      welcome_(std::move(welcome)),
      watchers_(game_version_, steady_ms) {
  // A node without a port of its own (a page's, reached through its meeting server only)
  // names none.
  const std::string port = std::to_string(node_.port());
  if (node_.port() == 0) {
    notice_ = hooks_.finnish() ? "Odotetaan pelikaveria" : "Waiting for a partner";
  } else {
    notice_ = hooks_.finnish() ? "Odotetaan pelikaveria portissa " + port
                               : "Waiting for a partner on port " + port;
  }
}

HostSource::~HostSource() {
  // What the program answered last (a quit, the last keys) still goes to the partner, then
  // the goodbye.
  merge_.finish();
  flush();
  watchers_.flush(out_, merge_.complete(), merge_.stream_ms(steady_ms()));
  if (partner_.session) partner_.session->leave();
  for (Guest& g : arriving_) g.session->leave();
  watchers_.leave();
}

void HostSource::admit_through(JoinGate& gate) {
  gate_ = &gate;
  // Two codes and the watchers' count fit the bar beside a shorter line.
  if (!gate.shown_watch_code().empty() && node_.port() != 0) {
    const std::string port = std::to_string(node_.port());
    notice_ = hooks_.finnish() ? "Odotetaan portissa " + port : "Waiting on port " + port;
  }
  notice_ += code_note();
}

std::string HostSource::code_note() const {
  if (!gate_ || gate_->open()) return {};
  std::string note = (hooks_.finnish() ? " - koodi " : " - code ") + gate_->shown_code();
  if (const std::string watch = gate_->shown_watch_code(); !watch.empty())
    note += (hooks_.finnish() ? " - katsojat " : " - watch code ") + watch;
  return note;
}

std::string HostSource::notice() const {
  std::string text = partnered() && partner_.session->quiet_ms() >= outage_ms
                         ? (hooks_.finnish() ? "Odotetaan Suloa..." : "Waiting for Sulo...")
                         : notice_;
  if (const std::string w = watching_text(watchers_.count(), hooks_.finnish()); !w.empty()) {
    // The count stays in view: a line too long for the bar gives way before it.
    const std::size_t room = dos::text_cols - 2 - 3 - w.size();
    if (text.size() > room) text.resize(room);
    text += " - " + w;
  }
  return text;
}

void HostSource::partner_gone() {
  notice_after(*partner_.session, joined_);
  let_go(partner_);
  again_.clear();
  joined_ = false;
  merge_.guest_gone();
  merge_.set_delay_ms(0);
}

void HostSource::notice_after(const Session& session, bool joined) {
  const bool finnish = hooks_.finnish();
  const End end = session.end();
  const bool at_door = end == End::wrong_code || end == End::no_code || end == End::held_off;
  if (end == End::refused_version || end == End::refused_protocol) {
    notice_ = (finnish ? "Pelikaverilla oli pelin toinen versio"
                       : "Refused a partner with another version of the game") +
              code_note();
  } else if (joined || at_door) {
    notice_ = end_text(end, Role::host, finnish, session.detail()) + code_note();
  }
  // A connection that never greeted (a port scan, a stranger's noise) leaves the notice as
  // it was: no partner came.
}

void HostSource::let_go(Guest& guest, bool busy) {
  guest.session.reset();
  guest.secured.reset();
  if (guest.link) node_.release(guest.link, busy);
  guest.link = nullptr;
}

void HostSource::arrive(Link* link) {
  Guest g;
  g.link = link;
  if (gate_) {
    auto secured = gate_->admit(*link);
    g.secure = secured.get();
    g.secured = std::move(secured);
  }
  g.session = std::make_unique<Session>(Role::host, g.secured ? *g.secured : *link, game_version_,
                                        steady_ms, welcome_());
  // A watcher takes a place among the watchers, a player the partner's: one that proves
  // its code while its place is taken is told so at its hello.
  g.session->admit_only_if([this, secure = g.secure] {
    return secure && secure->watcher() ? !watchers_.full() : !partner_.session;
  });
  arriving_.push_back(std::move(g));
}

void HostSource::greet_arrivals() {
  // While the partner plays, a connection may still come to watch.
  node_.set_room(!watchers_.full());
  for (Link* link : node_.take_arrivals()) arrive(link);
  for (std::size_t i = 0; i < arriving_.size();) {
    Guest& g = arriving_[i];
    g.session->service();
    if (g.session->state() == Session::State::open && g.watcher()) {
      Link* link = g.link;
      node_.keep(link);
      watchers_.adopt(*link, std::move(g.secured), std::move(g.session),
                      [this, link] { node_.release(link); });
      arriving_.erase(arriving_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (g.session->state() == Session::State::open && !partner_.session) {
      // The first player to prove itself; any other is told at its hello that the host has
      // its partner.
      partner_ = std::move(g);
      arriving_.erase(arriving_.begin() + static_cast<std::ptrdiff_t>(i));
      node_.choose(partner_.link);
      joined_ = true;
      keys_in_ = {};
      out_.restart();
      notice_ = hooks_.finnish() ? "Sulo on mukana" : "Sulo has joined";
      continue;
    }
    if (g.session->state() == Session::State::ended) {
      // One that never joined: the partner's own notice stands.
      notice_after(*g.session, false);
      let_go(g);
      arriving_.erase(arriving_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
}

void HostSource::flush() {
  if (!partnered()) return;
  const std::int64_t now = steady_ms();
  // In a match every message goes three times, so that a lost datagram does not hold up
  // the ones after it; the menu, which the guest only watches, makes do with one.
  const bool twice = hooks_.phase() == Phase::match;
  for (const Stream& s : out_.next(merge_.complete(), merge_.stream_ms(now))) {
    if (twice) {
      partner_.session->send_twice(s);
      again_.push_back({now + again_after_ms, s});
    } else {
      partner_.session->send(s);
    }
  }
  last_flush_ms_ = now;
}

void HostSource::service(bool force_flush) {
  const std::int64_t now = steady_ms();
  if (!force_flush && now == last_service_ms_) return;
  last_service_ms_ = now;
  node_.service(0);
  greet_arrivals();
  if (partner_.session) {
    partner_.session->service();
    // Each stream message of a match goes a third time a little later (see the guest's
    // presses).
    while (!again_.empty() && now >= again_.front().first) {
      partner_.session->send_again(again_.front().second);
      again_.pop_front();
    }
    while (auto m = partner_.session->take()) {
      if (const auto* k = std::get_if<Keys>(&*m)) {
        for (const Keys& due : keys_in_.put(*k))
          for (Action a : due.actions) merge_.guest(a, now);
      }
    }
    if (partnered() && hooks_.phase() == Phase::match) match_delay_ms_ = merge_.delay_ms();
    if (partner_.session->state() == Session::State::ended) {
      partner_gone();
    } else if (partnered() && hooks_.phase() == Phase::menu && partner_.session->round_trip_ms()) {
      // The delay is settled in the menu only, so that it never changes during a match.
      const int step = std::max(1, hooks_.step_ms());
      merge_.set_delay_ms(input_delay_steps(*partner_.session->round_trip_ms(), step) * step);
    }
  }
  // The stream goes out when it has something new, at most once a step: often enough for
  // the guest to be a step behind at most, and no more packets than that, each of which a
  // lossy link may hold up. Queries that got nothing go once a step in a match (the worms
  // move on them) and a few times a second in the menu, where they change nothing.
  const std::uint64_t complete = merge_.complete();
  const int step = std::max(1, hooks_.step_ms());
  const int idle_ms = hooks_.phase() == Phase::match ? step : std::max(step, menu_idle_ms);
  if (!partnered()) {
    out_.mark(complete, merge_.stream_ms(now));
  } else {
    const std::int64_t since = now - last_flush_ms_;
    const bool entries = out_.unsent(complete);
    const bool progress = complete > out_.sent_complete();
    if ((force_flush && (entries || progress)) || (entries && since >= step) ||
        (progress && since >= idle_ms))
      flush();
  }
  // The watchers get the same, once each, on their own beat: a watcher that has all of it
  // gets nothing.
  if (watchers_.count() > 0) {
    std::vector<std::string> said;
    watchers_.service(said, hooks_.finnish());
    for (const std::string& line : said) std::fprintf(stderr, "vilppu: %s\n", line.c_str());
    const std::int64_t since = now - last_watch_flush_ms_;
    const bool entries = out_.size() > watch_flushed_size_;
    if (force_flush || (entries && since >= step) || since >= idle_ms) {
      watchers_.flush(out_, complete, merge_.stream_ms(now));
      last_watch_flush_ms_ = now;
      watch_flushed_size_ = out_.size();
    }
  }
  show_notice();
}

void HostSource::show_notice() {
  // The notice stands on the menu's bottom bar, over the maker's line. It is the host's
  // own overlay, never part of the program's screen that a replay or the guest sees, so it
  // is written into the cells only while the menu shows.
  if (hooks_.phase() != Phase::menu || dos::screen().mode != dos::VideoMode::text) return;
  dos::detail::Machine& m = dos::detail::machine();
  const std::size_t row = 24 * dos::text_cols;
  if (m.cells[row].attr >> 4 != 4) return;  // not the menu's red bar
  // Built by appending: GCC 12 warns falsely on " " + std::string at -O3.
  std::string text(1, ' ');
  std::string shown = notice();
  if (hooks_.way_note) {
    const bool with = partnered() && node_.partner();
    shown += hooks_.way_note(with ? node_.partner()->peer_address() : std::string(),
                             with ? partner_.session->round_trip_ms() : std::nullopt);
  }
  text += to_cp437(shown);
  text.resize(dos::text_cols - 1, ' ');
  for (std::size_t i = 0; i < text.size(); ++i) {
    dos::Cell& c = m.cells[row + i];
    const auto ch = static_cast<std::uint8_t>(text[i]);
    if (c.ch != ch) {
      c.ch = ch;
      m.text_dirty.touch(24);
    }
  }
}

std::optional<dos::stream::Entry> HostSource::take(std::uint64_t at, dos::stream::Query query) {
  const Query q = to_net(query);
  observe(at, q);
  if (at % check_every == 0 && at != checked_at_) {
    checked_at_ = at;
    const std::uint64_t hash = visible_hash();
    if (partnered()) partner_.session->check(at, hash);
    watchers_.check(at, hash);
  }
  for (;;) {
    service(false);
    if (quit_) {
      overlay_.hide();
      throw dos::ProgramExit{0};
    }
    if (hold()) continue;
    HostMerge::Context c;
    c.phase = hooks_.phase();
    c.keys = hooks_.sulo_keys();
    c.wall_seconds = dos::host().wall_seconds();
    c.now_ms = steady_ms();
    c.guard = hooks_.guard;
    c.guest_steers = c.phase == Phase::match && (!hooks_.guest_steers || hooks_.guest_steers());
    c.keys_waiting = dos::detail::machine().keyboard.count;
    if (auto e = merge_.take(at, q, c)) {
      out_.add(*e);
      const dos::stream::Entry s = to_stream(*e);
      record_.put(s);
      return s;
    }
    if (q != Query::key_wait || merge_.complete() >= at) return std::nullopt;
    // A key wait: nothing goes on until a key comes, from here or from the partner.
    service(true);
    dos::host().wait_until(dos::host().now_ns() + blocked_wait_ns, true);
  }
}

// The query the program is at, or the next one between queries: where input that comes
// now belongs.
std::uint64_t input_position() {
  const dos::detail::Machine& m = dos::detail::machine();
  return m.stream.in_query ? m.stream.query : m.stream.query + 1;
}

void HostSource::offer(const dos::stream::Entry& entry) {
  if (entry.kind == Kind::quit) {
    // The window closed: the run ends at this query. The quit goes into the recording
    // here and to the partner at the first query it has not had complete yet, so that
    // both recorded runs end as the runs did.
    if (!quit_) {
      dos::stream::Entry q{Kind::quit};
      q.at = input_position();
      q.t_ms = out_.last_t_ms();
      record_.put(q);
      Entry n = to_net(q);
      n.at = std::max(q.at, merge_.complete() + 1);
      out_.add(n);
    }
    quit_ = true;
    return;
  }
  merge_.local(to_net(entry), steady_ms());
}

bool HostSource::hold() {
  if (!partnered() || hooks_.phase() != Phase::match || partner_.session->quiet_ms() < outage_ms) {
    overlay_.hide();
    return false;
  }
  overlay_.show(waiting_text(Role::host, hooks_.finnish()));
  dos::host().wait_until(dos::host().now_ns() + blocked_wait_ns, true);
  return true;
}

void HostSource::round_end(const dos::stream::Entry& check) {
  watchers_.flush(out_, merge_.complete(), merge_.stream_ms(steady_ms()));
  watchers_.check(check.at, check.value);
  if (!partnered()) return;
  flush();
  partner_.session->check(check.at, check.value);
}

// ---------------------------------------------------------------------------
// The guest.

GuestSource::GuestSource(EnetNode& node, Session& session, GameHooks hooks,
                         dos::stream::Sink& record, SuloKeys own_keys, dos::Host& wait_host)
    : node_(node),
      session_(session),
      hooks_(std::move(hooks)),
      record_(record),
      own_(own_keys),
      wait_host_(wait_host) {}

void GuestSource::service() {
  node_.service(0);
  session_.service();
  // Each press goes a third time a little later: a press whose first two copies a loss
  // took is not left to the transport's resending.
  const std::int64_t now = steady_ms();
  while (!again_.empty() && now >= again_.front().first) {
    session_.send_again(again_.front().second);
    again_.pop_front();
  }
  while (auto m = session_.take()) {
    const auto& s = std::get<Stream>(*m);
    const char* why = nullptr;
    if (!feed_.receive(s, why)) {
      // A stream that does not follow on: the match cannot go on (the program ends at
      // its next query that the stream does not answer).
      session_.leave(ByeReason::protocol);
      break;
    }
    pace_.heard(s.complete, s.host_ms, steady_ms());
  }
}

bool GuestSource::behind() {
  return pace_.behind(dos::stream_position(), steady_ms());
}

std::optional<std::int64_t> GuestSource::lag_ms() {
  return pace_.lag_ms(dos::stream_position(), steady_ms());
}

std::optional<dos::stream::Entry> GuestSource::take(std::uint64_t at, dos::stream::Query query) {
  observe(at, to_net(query));
  // Where the program is follows its screens as they pass (the field, the menu's
  // background), as the host's does at every query: a key asks it only now and then, and
  // the winner's picture alone does not tell a match from the start-up.
  hooks_.phase();
  for (;;) {
    service();
    if (quit_) {
      overlay_.hide();
      throw dos::ProgramExit{0};
    }
    if (at % check_every == 0 && at != checked_at_) {
      checked_at_ = at;
      overlay_.hide();
      session_.check(at, visible_hash());
    }
    Entry e;
    GuestFeed::Answer answer = feed_.take(at, e);
    if (answer == GuestFeed::Answer::none && feed_.skipped()) {
      session_.leave(ByeReason::desync);
      answer = GuestFeed::Answer::unknown;
    }
    if (answer != GuestFeed::Answer::unknown) overlay_.hide();
    switch (answer) {
      case GuestFeed::Answer::entry: {
        const dos::stream::Entry s = to_stream(e);
        record_.put(s);
        return s;
      }
      case GuestFeed::Answer::none:
        return std::nullopt;
      case GuestFeed::Answer::unknown:
        break;
    }
    if (session_.state() == Session::State::ended) {
      overlay_.hide();
      // The match is over and the host's stream played to its end: the run ends here as
      // a closed window ends it, so that its recording ends whole.
      if (quit_given_) throw dos::ProgramExit{0};
      quit_given_ = true;
      gone_ = watching()
                  ? watch_end_text(session_.end(), hooks_.finnish(), session_.detail())
                  : end_text(session_.end(), Role::guest, hooks_.finnish(), session_.detail());
      dos::stream::Entry q{Kind::quit};
      q.at = at;
      q.t_ms = e.t_ms;
      record_.put(q);
      return q;
    }
    // The host has not got this far: wait for its stream, the window kept alive; a host
    // gone quiet is waited for with a notice.
    if (session_.quiet_ms() >= outage_ms)
      overlay_.show(waiting_text(Role::guest, hooks_.finnish()));
    wait_host_.wait_until(wait_host_.now_ns() + blocked_wait_ns, true);
  }
}

void GuestSource::offer(const dos::stream::Entry& entry) {
  if (entry.kind == Kind::quit) {
    if (!quit_ && !quit_given_) {
      quit_given_ = true;
      dos::stream::Entry q{Kind::quit};
      q.at = input_position();
      record_.put(q);
      if (session_.state() != Session::State::ended) session_.leave();
    }
    quit_ = true;
    return;
  }
  if (entry.kind != Kind::key) return;  // the mouse and the shift keys are the host's
  if (watching()) {
    // Nothing of a watcher's goes to the host: Esc ends its own program, and the other
    // keys are its view's.
    if (entry.code == own_.leave) {
      offer(dos::stream::Entry{Kind::quit});
      dos::input_quit();
    } else {
      view_key_(entry.code);
    }
    return;
  }
  Action a = Action::other;
  if (entry.code == own_.up) {
    a = Action::up;
  } else if (entry.code == own_.right) {
    a = Action::right;
  } else if (entry.code == own_.left) {
    a = Action::left;
  } else if (entry.code == own_.down) {
    a = Action::down;
  } else if (entry.code == own_.jump) {
    a = Action::jump;
  } else if (entry.code == own_.leave) {
    // Esc leaves a match for both; in the menu, which the guest only watches, it leaves
    // the game.
    if (hooks_.phase() == Phase::menu) {
      dos::stream::Entry q{Kind::quit};
      offer(q);
      dos::input_quit();
      return;
    }
    a = Action::leave;
  }
  const Keys keys{{a}, keys_sent_++};
  session_.send_twice(keys);
  again_.push_back({steady_ms() + again_after_ms, keys});
}

void GuestSource::round_end(const dos::stream::Entry& check) {
  session_.check(check.at, check.value);
}

void MatchHost::wait_until(std::int64_t deadline_ns, bool wake_on_input) {
  if (behind_ && behind_()) {
    // Time jumps to the deadline: the program runs on as if it had waited.
    skipped_ns_ += std::max<std::int64_t>(0, deadline_ns - now_ns());
    inner_.pump();
    if (service_) service_();
    return;
  }
  constexpr std::int64_t slice_ns = 5'000'000;
  for (;;) {
    const std::int64_t inner_deadline = deadline_ns - skipped_ns_;
    const std::int64_t slice = std::min(inner_deadline, inner_.now_ns() + slice_ns);
    inner_.wait_until(slice, wake_on_input);
    if (service_) service_();
    const std::int64_t now = inner_.now_ns();
    if (now >= inner_deadline) return;
    if (wake_on_input && now < slice) return;  // input came
  }
}

}  // namespace net
