// The settings file vilppu.cfg in the current folder: the eight match settings as one
// byte each, a line feed, then the ten key codes in decimal, Vilppu's up, down, left,
// right and jump first and Sulo's after them:
//
//   mox voitot blop hypynpituus hypyt kpeli mmo kieli \n
//   yla1 ala1 vasen1 oikea1 hyppy1 yla2 ala2 vasen2 oikea2 hyppy2
//
// It is a DOS text file, so a byte 13 read back is dropped and a byte 26 ends the file.
// The menu can set a delay, a number of wins, obstacles, jumps or a jump length of 13,
// and a jump length or a number of jumps of 26. Such a setting is written as the
// neighbouring value below it (12 or 25), and a second line after the last key code
// carries all eight settings in decimal:
//
//   \n mox voitot blop hypynpituus hypyt kpeli mmo kieli
//
// A reader that stops after the ten key codes never sees that line and simply gets the
// neighbouring value; this reader takes the true 13s and 26s from it when all eight of
// its values agree with the bytes read. The line is written only when a setting needs it, so every
// other file keeps the plain form.
#include <array>
#include <cstdint>

#include "menu/menu.h"

namespace vilppu {

namespace {

constexpr const char* tiedosto = "vilppu.cfg";
constexpr int asetuksia = 8;
constexpr int nappaimia = 10;

std::array<int*, asetuksia> asetukset() {
  return {&mox, &voitot, &blop, &hypynpituus, &hypyt, &kpeli, &mmo, &kieli};
}

std::array<int*, nappaimia> nappaimet() {
  return {&yla1, &ala1, &vasen1, &oikea1, &hyppy1, &yla2, &ala2, &vasen2, &oikea2, &hyppy2};
}

// Each key's code when the file has none, or one that no key can have.
constexpr std::array<int, nappaimia> oletusnappaimet = {0x4800, 0x5000, 0x4B00, 0x4D00, 0x1C0D,
                                                        0x1177, 0x2D78, 0x1E61, 0x2064, 0x0F09};

// The byte that stands in the file for a setting's low 8 bits: a carriage return or a
// Ctrl-Z cannot stand there, so they are written one lower.
int tavu(int arvo) {
  const int alin = arvo & 0xFF;
  if (alin == 13 || alin == 26) return alin - 1;
  return alin;
}

bool tarvitsee_tarkenteen(int arvo) {
  return tavu(arvo) != (arvo & 0xFF);
}

void oletukset() {
  mox = 10;
  voitot = 1;
  blop = 2;
  hypynpituus = 25;
  hypyt = 10;
  kpeli = 1;
  mmo = 1;
  kieli = 20;
}

// The byte that a true value of the second line stands on in the first one: 13 on 12, 26
// on 25, every other value on itself.
int sijainen(int arvo) {
  if (arvo == 13 || arvo == 26) return arvo - 1;
  return arvo;
}

// The second line with the true settings, after the ten key codes. It is taken only when
// every one of its eight values stands on the byte read for it; otherwise it belongs to
// some other file or was damaged, and the bytes stand as read.
void lue_tarkenne(dos::TextFile& f) {
  std::array<std::int16_t, asetuksia> tosi{};
  for (std::int16_t& arvo : tosi)
    if (f.scan_int(arvo) != 1) return;
  const std::array<int*, asetuksia> kohteet = asetukset();
  for (std::size_t i = 0; i < kohteet.size(); ++i)
    if (sijainen(tosi[i]) != *kohteet[i]) return;
  for (std::size_t i = 0; i < kohteet.size(); ++i) *kohteet[i] = tosi[i];
}

}  // namespace

void lueasetukset() {
  if (std::unique_ptr<dos::TextFile> f = dos::fopen(tiedosto, "r")) {
    for (int* asetus : asetukset()) *asetus = f->getc();  // -1 once the file has ended
    bool kaikki = true;
    for (int* nappain : nappaimet()) {
      std::int16_t koodi = 0;
      if (f->scan_int(koodi) != 1) {
        kaikki = false;  // no number here: this key and every later one keep theirs
        break;
      }
      *nappain = koodi;
    }
    if (kaikki) lue_tarkenne(*f);
    f->close();
  } else {
    oletukset();
  }

  // A code below Esc's cannot be a steering key.
  const std::array<int*, nappaimia> kohteet = nappaimet();
  for (std::size_t i = 0; i < kohteet.size(); ++i)
    if (static_cast<std::int16_t>(*kohteet[i]) < eski) *kohteet[i] = oletusnappaimet[i];
}

// The platform writes the new file beside the old one and puts it in the old one's place
// only when it is whole, so a failed write leaves the old settings as they were.
void tallennaasetukset() {
  std::unique_ptr<dos::TextFile> f = dos::fopen(tiedosto, "w");
  if (!f) return;
  bool tarkenne = false;
  for (int* asetus : asetukset()) {
    f->putc(tavu(*asetus));
    if (tarvitsee_tarkenteen(*asetus)) tarkenne = true;
  }
  auto koodi = [](int nappain) { return static_cast<int>(static_cast<std::int16_t>(nappain)); };
  f->printf("\n%d %d %d %d %d ", koodi(yla1), koodi(ala1), koodi(vasen1), koodi(oikea1),
            koodi(hyppy1));
  f->printf("%d %d %d %d %d", koodi(yla2), koodi(ala2), koodi(vasen2), koodi(oikea2),
            koodi(hyppy2));
  // The file keeps a setting's low 8 bits, the second line as well as the first, so that
  // its values always agree with the bytes.
  auto alin = [](int arvo) { return arvo & 0xFF; };
  if (tarkenne)
    f->printf("\n%d %d %d %d %d %d %d %d", alin(mox), alin(voitot), alin(blop), alin(hypynpituus),
              alin(hypyt), alin(kpeli), alin(mmo), alin(kieli));
  f->close();  // false when the file could not be written whole: the old one stays
}

}  // namespace vilppu
