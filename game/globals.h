// game: the game state, every global of the program in one place.
//
// All routines of the game, the menus and the pictures read and write these by name.
// They are grouped by lifetime: settings, program-wide, per match, per round, per step,
// then the working variables of the arena, the computer opponent, the menus and the
// picture reader. Plain `int` stands for the game's 16-bit signed integers; fixed-width
// types are used where the width changes a result.
// May include: platform, picture/omakuva.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "picture/omakuva.h"
#include "platform/pc.h"

namespace vilppu {

constexpr int ring_size = 3000;  // slots of each worm's body ring
constexpr int filler = 900;      // coordinate of a slot not yet reached: off the screen

// ---------------------------------------------------------------------------------------
// Settings: loaded from the settings file or defaulted, changed in the menu.
inline int mox = 10;          // delay after every step, ms
inline int voitot = 1;        // round wins that take the match
inline int blop = 2;          // obstacles in obstacle mode
inline int hypynpituus = 25;  // jump length, pixels
inline int hypyt = 10;        // jumps per worm and match
inline int kpeli = 1;         // 0 one player (computer steers Sulo), 1 two players
inline int mmo = 1;           // 1 obstacle mode, 2 conquer mode
inline int kieli = 20;        // 10 Finnish, 20 English

// Key codes: 16-bit BIOS codes, kept as the non-negative values bioskey returns.
inline int yla1 = 0x4800, ala1 = 0x5000, oikea1 = 0x4D00, vasen1 = 0x4B00, hyppy1 = 0x1C0D;
inline int yla2 = 0x1177, ala2 = 0x2D78, oikea2 = 0x2064, vasen2 = 0x1E61, hyppy2 = 0x0F09;
inline constexpr int eski = 0x011B;  // Esc

// ---------------------------------------------------------------------------------------
// Program-wide state, set during start-up.
inline int eilataus = 0;             // 100 when the picture file was missing
inline unsigned char onkohiiri = 0;  // 1 when a mouse driver answered the reset
inline int GraphDriver = 0;
inline int GraphMode = 0;
inline std::unique_ptr<dos::TextFile> tdk;  // the picture file while start-up reads it
inline OmaKuva sulokuva, sulvoi, vilpvoi, ominfo;
inline char fast[80] = {};  // status-line text buffer
inline int hnappi = 0;      // mouse-button state of the menu

// ---------------------------------------------------------------------------------------
// Per-match state.
inline int vil = 0, sul = 0;         // rounds won by Vilppu, by Sulo
inline int vilphyp = 0, sulhyp = 0;  // jumps left
inline int pmoodi = 10;              // 10 obstacle mode, 20 conquer mode
inline int aklui = 0;                // 1 once a worm has reached voitot

// ---------------------------------------------------------------------------------------
// Per-round state.
inline std::array<int, ring_size> x{}, y{};      // Vilppu's body ring
inline std::array<int, ring_size> x2{}, y2{};    // Sulo's body ring
inline std::array<int, ring_size> pv1{}, pv2{};  // colour under each body cell
inline int n = 0, n2 = 0;                        // head slots
inline int pn = 0, pn2 = 0;                      // tail slots
inline int pig = 0, pig2 = 0;                    // ring bounds
inline int s1 = 0, s2 = 0;                       // direction codes: 1 down, 2 right, 3 left, 4 up
inline int ek = 0, ep = 0;                       // radius of Vilppu's, Sulo's next claim disc
inline int etark = 0;                            // 1: place a new bonus target after this step
inline int ex = 0, ey = 0;                       // centre of the bonus target
inline int b = 0;                                // passes of the arena set-up in this round
inline int pelikert = 0;                         // saturating step count of the round
inline int laskur = 0;                           // step counter for the early pause
inline int nls = 0;                              // computer's decision counter
inline int kuinkauan = 17;                       // steps between the computer's regular decisions
inline int ii = 1;                               // index into the computer's turn history

// ---------------------------------------------------------------------------------------
// Per-step state.
inline int e = 0;              // Sulo's crash state: 11 crashed, 50 both crashed
inline int nok = 0;            // Vilppu's crash state: 12 crashed, 50 both crashed
inline int poisvilppusta = 0;  // 100 when the leave key was read in this step
inline int k1 = 0, k2 = 0;     // Sulo's direction before and after the computer's steering

// Head copies carried across the index advance of the movement step.
inline int g = 0, t = 0, j = 0, k = 0;
// The key code polled in this step; scratch shared with the key setup.
inline int zeta = 0;

// ---------------------------------------------------------------------------------------
// Arena.
inline int siemen = 0;             // the seed chain's current value
inline int x3 = 0, y3 = 0;         // centre of the obstacle being placed
inline double r = 0.0;             // radius of the obstacle being placed
inline constexpr double yt = 1.7;  // a square obstacle's half side is r / yt
inline int er = 0;                 // radius of the bonus target
inline int onko = 0;               // verdict on a start position: 1 acceptable, 10 rejected

// ---------------------------------------------------------------------------------------
// Computer opponent.
inline int p = 0, o = 0;                // copy of Sulo's head position
inline std::array<int, 32> vri{};       // vri[1]: colour ahead of Sulo
inline int vaara = 0;                   // 10 danger seen and not handled, 1 handled
inline int kauem = 0;                   // 10 when Sulo is not strictly nearer the target
inline int pasu = 0;                    // escape direction for the loop-breaking decision
inline std::array<int, 4> rpp{};        // pending forced turns in entries 1 and 2; never reset
inline long double val1 = 0, val2 = 0;  // target distances of Vilppu, Sulo
inline long double eta1 = 0, eta2 = 0;  // the copies that are compared
inline std::array<int, 101> sm{};       // turn history
inline int xaa = 0, yaa = 0, xbb = 0, ybb = 0;  // head copies of looa

// ---------------------------------------------------------------------------------------
// Settings menu and key setup.
inline int kursori = 1;                         // selected menu row 1-12
inline int re = 25;                             // column base of the text being drawn
inline int nappi = 0;                           // key code found waiting in this poll
inline int hiirix = 0, hiiriy = 0;              // text cell under the mouse pointer, from 0
inline std::array<int, 5> vilpnap{}, sulnap{};  // keys entered in the key setup
inline const char* tekstit[6] = {};             // English key names, entries 1-5
inline const char* tekstit2[6] = {};            // Finnish key names, entries 1-5
inline int keykursori = 0;                      // keys of the current worm asked so far
inline int setuploppu = 1;                      // 100 once Esc ended the key setup
inline int lask1 = 0, lask2 = 0;

// ---------------------------------------------------------------------------------------
// Picture reader.
inline std::uint16_t kera = 0;    // pixels stored so far
inline std::uint16_t mon = 0;     // loop counter
inline std::uint16_t kerlas = 0;  // run length
inline std::int16_t apuvari = 0;  // last value read: a byte or -1

// Puts every global above back to its value at program start (for tests that run the
// program more than once in one process). The picture records are emptied and the
// picture file is closed.
inline void alkutila() {
  mox = 10;
  voitot = 1;
  blop = 2;
  hypynpituus = 25;
  hypyt = 10;
  kpeli = 1;
  mmo = 1;
  kieli = 20;
  yla1 = 0x4800;
  ala1 = 0x5000;
  oikea1 = 0x4D00;
  vasen1 = 0x4B00;
  hyppy1 = 0x1C0D;
  yla2 = 0x1177;
  ala2 = 0x2D78;
  oikea2 = 0x2064;
  vasen2 = 0x1E61;
  hyppy2 = 0x0F09;
  eilataus = 0;
  onkohiiri = 0;
  GraphDriver = 0;
  GraphMode = 0;
  if (tdk) {
    tdk->close();
    tdk.reset();
  }
  sulokuva = OmaKuva{};
  sulvoi = OmaKuva{};
  vilpvoi = OmaKuva{};
  ominfo = OmaKuva{};
  fast[0] = '\0';
  hnappi = 0;
  vil = sul = 0;
  vilphyp = sulhyp = 0;
  pmoodi = 10;
  aklui = 0;
  x.fill(0);
  y.fill(0);
  x2.fill(0);
  y2.fill(0);
  pv1.fill(0);
  pv2.fill(0);
  n = n2 = pn = pn2 = pig = pig2 = s1 = s2 = ek = ep = etark = ex = ey = b = 0;
  pelikert = laskur = nls = 0;
  kuinkauan = 17;
  ii = 1;
  e = nok = poisvilppusta = k1 = k2 = 0;
  g = t = j = k = zeta = 0;
  siemen = x3 = y3 = 0;
  r = 0.0;
  er = onko = 0;
  p = o = 0;
  vri.fill(0);
  vaara = kauem = pasu = 0;
  rpp.fill(0);
  val1 = val2 = eta1 = eta2 = 0;
  sm.fill(0);
  xaa = yaa = xbb = ybb = 0;
  kursori = 1;
  re = 25;
  nappi = 0;
  hiirix = hiiriy = 0;
  vilpnap.fill(0);
  sulnap.fill(0);
  for (auto& s : tekstit) s = nullptr;
  for (auto& s : tekstit2) s = nullptr;
  keykursori = 0;
  setuploppu = 1;
  lask1 = lask2 = 0;
  kera = mon = kerlas = 0;
  apuvari = 0;
}

}  // namespace vilppu
