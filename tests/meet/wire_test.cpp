// The meeting server's datagrams: each read back as written, each reader refusing any
// other length, type or version, and no answer longer than its question.
#include "meet/wire.h"

#include <gtest/gtest.h>

#include "meet/name.h"

namespace {

using namespace meet;

Endpoint ep(std::uint8_t last, std::uint16_t port) {
  Endpoint e;
  e.ip = 0x0100000A | (static_cast<std::uint32_t>(last) << 24);  // 10.0.0.last
  e.port = port;
  return e;
}

// Byte 31 differs from the fill, so a name that is cut short or shifted by a byte no longer
// compares equal. Passing 0x5A as b would lose that difference.
Name name_of(std::uint8_t b) {
  Name n{};
  n.fill(b);
  n[31] = 0x5A;
  return n;
}

TEST(MeetWire, EveryDatagramReadsBackAsWritten) {
  // Each array gets its own fill value below, so a reader that swapped the salt, the next salt or
  // the cookie would fail a comparison.
  SaltAnswer s{7, {}, {}, 3599, {}};
  s.salt.fill(1);
  s.next_salt.fill(2);
  s.cookie.fill(3);
  const auto s2 = decode_salt(encode(s));
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->epoch, 7u);
  EXPECT_EQ(s2->salt, s.salt);
  EXPECT_EQ(s2->next_salt, s.next_salt);
  EXPECT_EQ(s2->seconds_to_next, 3599);
  EXPECT_EQ(s2->cookie, s.cookie);

  Enrol e;
  e.cookie.fill(9);
  // Four different bytes, so a reader taking them in another order than the writer would give
  // another number.
  e.epoch = 0x01020304;
  e.name = name_of(4);
  e.owner.fill(5);
  // Two addresses exercise the counted list, and 65535 is the highest port its two bytes can hold.
  e.local = {ep(2, 7474), ep(3, 65535)};
  const auto e2 = decode_enrol(encode(e));
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->cookie, e.cookie);
  EXPECT_EQ(e2->epoch, e.epoch);
  EXPECT_EQ(e2->name, e.name);
  EXPECT_EQ(e2->owner, e.owner);
  EXPECT_EQ(e2->local, e.local);

  const auto d2 = decode_enrolled(encode(Enrolled{3, 10, ep(9, 40000)}));
  ASSERT_TRUE(d2);
  EXPECT_EQ(d2->epoch, 3u);
  EXPECT_EQ(d2->keep_alive_seconds, 10);
  EXPECT_EQ(d2->public_address, ep(9, 40000));

  Lookup l;
  l.cookie.fill(8);
  l.epoch = 2;
  l.name = name_of(6);
  const auto l2 = decode_lookup(encode(l));
  ASSERT_TRUE(l2);
  EXPECT_EQ(l2->cookie, l.cookie);
  EXPECT_EQ(l2->name, l.name);
  EXPECT_EQ(l2->epoch, 2u);

  // Four local addresses is the most a Meet may carry; the next test has a fifth refused.
  const Meet m{ep(1, 1), {ep(2, 2), ep(3, 3), ep(4, 4), ep(5, 5)}};
  const auto m2 = decode_meet(encode(m));
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->host, m.host);
  EXPECT_EQ(m2->local, m.local);

  // Comparing the optional straight with a value also fails when nothing was read, so no separate
  // check for a result is needed.
  EXPECT_EQ(decode_peer(encode_peer(ep(7, 7))), ep(7, 7));
  RelayReady ready{ep(8, 8), 40123, {}};
  ready.token.fill(0x71);
  EXPECT_EQ(decode_relay_ready(encode(ready)), ready);

  RelayAsk r;
  r.cookie.fill(1);
  r.epoch = 5;
  r.name = name_of(7);
  r.owner.fill(2);
  const auto r2 = decode_relay_ask(encode(r));
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->cookie, r.cookie);
  EXPECT_EQ(r2->owner, r.owner);
  EXPECT_EQ(r2->name, r.name);
  // A leave is written from the same RelayAsk value as a relay ask. The two crossed reads below
  // check that neither reader takes the other's datagram, although the fields are equal.
  const auto v2 = decode_leave(encode_leave(r));
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->owner, r.owner);
  EXPECT_FALSE(decode_relay_ask(encode_leave(r)));
  EXPECT_FALSE(decode_leave(encode(r)));

  // 300 does not fit in one byte, so the wait has to survive in both of its bytes.
  const auto f2 = decode_refused(encode(Refused{Reason::relay_full, Type::relay_ask, 300}));
  ASSERT_TRUE(f2);
  EXPECT_EQ(f2->reason, Reason::relay_full);
  EXPECT_EQ(f2->about, Type::relay_ask);
  EXPECT_EQ(f2->wait_seconds, 300);

  Punch p;
  p.nonce.fill(0xAB);
  p.answer = true;
  const auto p2 = decode_punch(encode(p));
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->nonce, p.nonce);
  EXPECT_TRUE(p2->answer);
  EXPECT_TRUE(is_salt_ask(encode_salt_ask()));
}

TEST(MeetWire, ReadersTakeOnlyTheirOwnLengthTypeAndVersion) {
  Enrol e;
  e.owner.fill(1);
  // Exactly one local address: the altered count further down is found by its distance from the
  // end, which relies on this.
  e.local = {ep(2, 2)};
  // One valid datagram of each kind. The RelayReady needs a port other than 0 and the Refused a
  // known reason and type, because their readers turn the zero values down.
  const std::vector<std::vector<std::uint8_t>> all = {encode_salt_ask(),
                                                      encode(SaltAnswer{}),
                                                      encode(e),
                                                      encode(Enrolled{}),
                                                      encode(Lookup{}),
                                                      encode(Meet{}),
                                                      encode_peer({}),
                                                      encode(RelayAsk{}),
                                                      encode(RelayReady{{}, 1, {}}),
                                                      encode(Refused{Reason::full, Type::enrol, 0}),
                                                      encode_leave(RelayAsk{}),
                                                      encode(Punch{})};
  // Counts how many readers accept a datagram. A new kind of datagram needs its reader added to
  // this sum and a sample to the list above, or the check that exactly one reader takes each is no
  // longer complete.
  const auto readable = [](const std::vector<std::uint8_t>& d) {
    return int(is_salt_ask(d)) + int(bool(decode_salt(d))) + int(bool(decode_enrol(d))) +
           int(bool(decode_enrolled(d))) + int(bool(decode_lookup(d))) + int(bool(decode_meet(d))) +
           int(bool(decode_peer(d))) + int(bool(decode_relay_ask(d))) +
           int(bool(decode_relay_ready(d))) + int(bool(decode_refused(d))) +
           int(bool(decode_leave(d))) + int(bool(decode_punch(d)));
  };
  for (const auto& d : all) {
    // Byte 3 is the type, so a failure in the loop tells which datagram it came from.
    SCOPED_TRACE(int(d[3]));
    EXPECT_TRUE(is_meet(d));
    EXPECT_EQ(readable(d), 1) << "each datagram is read by its own reader alone";
    // One byte too many or too few is enough for refusal: lengths are matched exactly, with no
    // trailing bytes ignored.
    auto longer = d;
    longer.push_back(0);
    EXPECT_EQ(readable(longer), 0);
    auto shorter = d;
    shorter.pop_back();
    EXPECT_EQ(readable(shorter), 0);
    auto other_version = d;
    other_version[2] = version + 1;
    EXPECT_EQ(readable(other_version), 0);
    auto other_magic = d;
    other_magic[1] = 'J';
    EXPECT_FALSE(is_meet(other_magic));
    EXPECT_EQ(readable(other_magic), 0);
  }
  // A count of addresses that is not what follows, or more than four.
  auto enrol = encode(e);
  // An address takes 6 bytes and the list ends the datagram, so with one address the count is the
  // 7th byte from the end. It now claims 2 where 1 follows.
  enrol[enrol.size() - 7] = 2;
  EXPECT_FALSE(decode_enrol(enrol));
  Meet m{ep(1, 1), {ep(2, 2), ep(3, 3), ep(4, 4), ep(5, 5)}};
  auto meet = encode(m);
  // The count follows the 4 header bytes and the host's 6, at offset 10. Six more bytes are
  // appended so that the length agrees with a count of 5, leaving the limit of four as the ground
  // for refusal.
  meet[10] = 5;
  meet.insert(meet.end(), 6, 0);
  EXPECT_FALSE(decode_meet(meet));
  // A refusal with a reason or a type the game does not know, or a knock that is neither.
  auto refused = encode(Refused{Reason::full, Type::enrol, 0});
  refused[4] = reason_count;
  EXPECT_FALSE(decode_refused(refused));
  refused[4] = 0;
  EXPECT_FALSE(decode_refused(refused));
  // The reason goes back to a nonzero value, so that the type of 0 is what is being tested.
  refused[4] = 1;
  refused[5] = 0;
  EXPECT_FALSE(decode_refused(refused));
  auto punch = encode(Punch{});
  // The last byte says whether the knock is an answer; only 0 and 1 have a meaning.
  punch.back() = 2;
  EXPECT_FALSE(decode_punch(punch));
  // The known types run from 1 to 12, so the values just outside both ends are tried on a bare
  // header.
  EXPECT_FALSE(type_of(std::vector<std::uint8_t>{'V', 'M', version, 13}));
  EXPECT_FALSE(type_of(std::vector<std::uint8_t>{'V', 'M', version, 0}));
}

TEST(MeetWire, EveryFieldOfTheRelaysAnswerReadsAloneAndAPortOf0IsNone) {
  // relay_ready: 'V' 'M' version type, the other side's address (4) and port (2), the
  // pair's server port (2), the side's token (8). Each field altered alone is read as
  // altered, or not at all.
  RelayReady r{ep(8, 7474), 40123, {}};
  r.token.fill(0x5C);
  const auto d = encode(r);
  // The header's 4 bytes, then 4 + 2 + 2 + 8. It must hold before going on, since the cases write
  // at fixed offsets up to 19.
  ASSERT_EQ(d.size(), 20u);
  // Works on a copy of r, so each expected value differs from the original only by its own change.
  const auto with = [&](auto change) {
    RelayReady x = r;
    change(x);
    return std::optional<RelayReady>(x);
  };
  // The byte at offset "at" becomes "to", and "read" is the expected result, empty for a refusal.
  // Numbers are stored low byte first: port 7474 is 0x1D32, so 0x33 at offset 8 gives 0x1D33, and
  // 40123 is 0x9CBB, so 0x01 at offset 11 gives 0x01BB.
  const struct {
    std::size_t at;
    std::uint8_t to;
    std::optional<RelayReady> read;
  } cases[] = {
      {2, 1, std::nullopt},  // another version
      {3, static_cast<std::uint8_t>(Type::peer), std::nullopt},
      {4, 11, with([](RelayReady& x) { x.other.ip = (x.other.ip & 0xFFFFFF00u) | 11u; })},
      {7, 9, with([](RelayReady& x) { x.other = ep(9, 7474); })},
      {8, 0x33, with([](RelayReady& x) { x.other.port = 0x1D33; })},
      {9, 0, with([](RelayReady& x) { x.other.port = 0x0032; })},
      {10, 0x00, with([](RelayReady& x) { x.port = 0x9C00; })},
      {11, 0x01, with([](RelayReady& x) { x.port = 0x01BB; })},
      {12, 0x01, with([](RelayReady& x) { x.token[0] = 1; })},
      {19, 0xFF, with([](RelayReady& x) { x.token[7] = 0xFF; })},
  };
  for (const auto& c : cases) {
    auto altered = d;
    altered[c.at] = c.to;
    // Two empty optionals compare equal, so this one line covers both refused and altered
    // readings.
    EXPECT_EQ(decode_relay_ready(altered), c.read) << c.at;
  }
  // A pair's port of 0 is no port: a game would send its match nowhere.
  auto no_port = d;
  // Both bytes have to be 0: the case above that clears offset 10 alone still leaves the valid
  // port 0x9C00.
  no_port[10] = no_port[11] = 0;
  EXPECT_FALSE(decode_relay_ready(no_port));
  // 0.0.0.0:0 for the other side (a page) is read as it is.
  EXPECT_EQ(decode_relay_ready(encode(RelayReady{{}, 9, {}})), (RelayReady{{}, 9, {}}));
}

TEST(MeetWire, AQuestionOfAnotherVersionIsRefusedInItsOwnVersionsWords) {
  // A game of version 1 reads the refusal as its own: 'V' 'M' 1, refused, broken, the type
  // it asked about.
  for (const std::uint8_t theirs : {1, 3, 255}) {
    auto q = encode_salt_ask();
    q[2] = theirs;
    EXPECT_EQ(other_version(q), theirs);
    const auto a = encode_version_refusal(q);
    // The size is asserted first because single bytes of later refusals are indexed below.
    ASSERT_EQ(a.size(), refusal_bytes);
    EXPECT_EQ(a, (std::vector<std::uint8_t>{'V', 'M', theirs, 10, 9, 1, 0, 0}));
    // A question of a type this version does not know: refused as about the salt.
    q[3] = 200;
    EXPECT_EQ(encode_version_refusal(q)[5], 1);
    q[3] = static_cast<std::uint8_t>(Type::lookup);
    EXPECT_EQ(encode_version_refusal(q)[5], static_cast<std::uint8_t>(Type::lookup));
  }
  // Nothing is returned for the current version, for a wrong second letter, or for fewer than the
  // 4 header bytes.
  EXPECT_FALSE(other_version(encode_salt_ask()));
  EXPECT_FALSE(other_version(std::vector<std::uint8_t>{'V', 'J', 1, 1}));
  EXPECT_FALSE(other_version(std::vector<std::uint8_t>{'V', 'M', 1}));
  // This version's refusal has the very layout of every version's.
  EXPECT_EQ(encode(Refused{Reason::broken, Type::lookup, 0}),
            (std::vector<std::uint8_t>{'V', 'M', version, 10, 9, 5, 0, 0}));
}

TEST(MeetWire, NoAnswerIsLongerThanItsQuestion) {
  // Without local addresses this is the shortest enrol, so an answer that fits it fits the longer
  // ones too.
  Enrol e;
  const std::size_t enrol = encode(e).size();
  const std::size_t lookup = encode(Lookup{}).size();
  const std::size_t relay = encode(RelayAsk{}).size();
  const std::size_t refused = encode(Refused{Reason::full, Type::enrol, 0}).size();
  EXPECT_LE(encode(SaltAnswer{}).size(), encode_salt_ask().size());
  EXPECT_LE(encode(Enrolled{}).size(), enrol);
  EXPECT_LE(refused, enrol);
  // The full four addresses make this the longest meet, the worst case for the comparison with a
  // lookup.
  const Meet most{ep(1, 1), {ep(2, 2), ep(3, 3), ep(4, 4), ep(5, 5)}};
  EXPECT_LE(encode(most).size(), lookup);
  // A peer datagram and a full meet are weighed together against two lookups.
  EXPECT_LE(encode_peer({}).size() + encode(most).size(), 2 * lookup);
  EXPECT_LE(encode(RelayReady{}).size(), relay);
}

TEST(MeetWire, EndpointsReadAndWrittenAsText) {
  const auto e = parse_endpoint("192.0.2.7:7474");
  ASSERT_TRUE(e);
  EXPECT_EQ(to_string(*e), "192.0.2.7:7474");
  EXPECT_EQ(parse_endpoint("192.0.2.7:1")->port, 1);
  EXPECT_EQ(parse_endpoint("192.0.2.7:65535")->port, 65535);
  // In turn: no port, port 0, a port one past 16 bits, a host name, a trailing letter, an IPv6
  // address, and no address at all.
  for (const char* bad : {"192.0.2.7", "192.0.2.7:0", "192.0.2.7:65536", "host:7474",
                          "192.0.2.7:74x", "[::1]:7474", ":7474"})
    EXPECT_FALSE(parse_endpoint(bad)) << bad;
}

TEST(MeetName, DependsOnTheCodeTheSaltAndTheHour) {
  // Several names are stretched here, so the lowest cost keeps the test quick.
  const net::CodeCost cheap = net::cheapest_cost;
  Salt salt{};
  salt.fill(3);
  const Name n = lookup_name("ABCDEFGH", salt, 1, cheap);
  EXPECT_EQ(lookup_name("ABCDEFGH", salt, 1, cheap), n);
  EXPECT_NE(lookup_name("ABCDEFGI", salt, 1, cheap), n);
  EXPECT_NE(lookup_name("ABCDEFGH", salt, 2, cheap), n);
  // Differs from 1 only in the top byte of the 32-bit epoch, so a name built from its lower bytes
  // alone would come out equal.
  EXPECT_NE(lookup_name("ABCDEFGH", salt, 1 + (1u << 24), cheap), n);
  Salt other = salt;
  // A single bit in the salt's byte 15 must be enough to change the name.
  other[15] ^= 1;
  EXPECT_NE(lookup_name("ABCDEFGH", other, 1, cheap), n);
  // The stretch's cost is part of it: a cheaper stretch gives another name, so nobody can
  // find one by a cheap one.
  EXPECT_NE(lookup_name("ABCDEFGH", salt, 1, net::CodeCost{2, 16384}), n);
  EXPECT_EQ(short_name(n).size(), 12u);
}

}  // namespace
