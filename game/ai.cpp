// The computer opponent's steering of Sulo: the probe ahead of its head, the decision
// routine with its rules, the move check with the jump out of a box, and the re-picks
// of a blocked direction.
//
// The computer sees the field only through pixel colours round (p, o), its copy of
// Sulo's head position. Every decision reseeds the generator from the clock, so within
// one clock second the same situation draws the same choices.
#include "game/game.h"
#include "platform/pc.h"

namespace vilppu {

namespace {

// Colours of the pixel ahead that count as danger: bodies, obstacles, walls, the status
// line and Vilppu's ground.
bool vaaravari(int vari) {
  return vari == 1 || vari == 2 || vari == 3 || vari == 4 || vari == 9 || vari == 10;
}

// Colours that block a direction in the move check.
bool estevari(int vari) {
  return vari == 1 || vari == 2 || vari == 4 || vari == 10;
}

// Colours that close a neighbour in the boxed-in test.
bool suljettu(int vari) {
  return vari >= 1 && vari <= 11;
}

// Colours a jump may land on: free ground and Sulo's own ground.
bool laskuvari(int vari) {
  return vari == 0 || vari == 12;
}

// Colour of the neighbour of (p, o) in direction `suunta`; -1 for no direction.
int naapuri(int suunta) {
  switch (suunta) {
    case 1:
      return dos::getpixel(p, o + 1);
    case 2:
      return dos::getpixel(p + 1, o);
    case 3:
      return dos::getpixel(p - 1, o);
    case 4:
      return dos::getpixel(p, o - 1);
    default:
      return -1;
  }
}

// One re-pick after `suunta` was found blocked: one of the other three directions, the
// way back included, with equal chance.
int uusi_suunta(int suunta) {
  constexpr int muut[5][3] = {{0, 0, 0}, {2, 3, 4}, {1, 3, 4}, {1, 2, 4}, {1, 2, 3}};
  return muut[suunta][dos::random(3)];
}

// The jump out of a box: the first landing spot hypynpituus away from the head slot,
// tried below, above, right, left, that shows free ground or own ground. A jump is
// counted even when no spot was free.
void hyppaa_pois() {
  struct Laskupaikka {
    int dx, dy, suunta;
  };
  constexpr Laskupaikka paikat[4] = {{0, 1, 4}, {0, -1, 1}, {1, 0, 2}, {-1, 0, 3}};
  for (const Laskupaikka& l : paikat) {
    const int lx = x2[n2] + l.dx * hypynpituus;
    const int ly = y2[n2] + l.dy * hypynpituus;
    if (laskuvari(dos::getpixel(lx, ly))) {
      x2[n2] = lx;
      y2[n2] = ly;
      s2 = l.suunta;
      break;
    }
  }
  sulhyp = sulhyp - 1;
  putsahypm(2);
}

// Bonus seeking: turn onto the axis with the larger remaining distance to the target,
// never straight back. The half for a target to the right runs first, the half for a
// target to the left sees what the first left; both run when the target is straight
// above or below.
void kohti_kohdetta() {
  const int dx = ex - p;
  const int dy = ey - o;
  if (ex >= p) {
    if (ey >= o) {
      if (dy > dx) {
        if (s2 != 4) s2 = 1;
      } else {
        if (s2 != 3) s2 = 2;
      }
    } else {
      if (-dy >= dx) {
        if (s2 != 1) s2 = 4;
      } else {
        if (s2 != 3) s2 = 2;
      }
    }
  }
  if (ex <= p) {
    if (ey > o) {
      if (dy >= -dx) {
        if (s2 != 4) s2 = 1;
      } else {
        if (s2 != 2) s2 = 3;
      }
    } else {
      if (-dy >= -dx) {
        if (s2 != 1) s2 = 4;
      } else {
        if (s2 != 2) s2 = 3;
      }
    }
  }
}

}  // namespace

void faithful_steer() {
  looa();
  k1 = s2;
  tietsikka();
  k2 = s2;
  if (k1 != k2) seuranta();
}

void tietsikka() {
  dos::randomize();
  nls = nls + 1;
  if (nls >= kuinkauan) {
    // Measured from last step's (p, o): the copy is taken only below.
    nls = 0;
    paatos(2);
  }
  p = x2[n2];
  o = y2[n2];
  const int edessa = naapuri(s2);
  if (edessa >= 0) vri[1] = edessa;
  if (vaaravari(vri[1]) || p < 5 || p > 638 || o < 10 || o > 478) vaara = 10;
  paatos(1);
}

void paatos(int mika) {
  dos::randomize();

  // Breaking out of a circle: the escape direction, straight down only away from the
  // bottom border.
  if (mika == 3 && pasu >= 1) {
    if (pasu == 1) {
      if (o < 476) s2 = 1;
    } else if (pasu <= 4) {
      s2 = pasu;
    }
  }

  // Side edges. Heading down the left limit is 4, heading up it is 2.
  if (s2 == 1 && p >= 638) {
    s2 = 3;
    ktark();
    vaara = 1;
  }
  if (s2 == 1 && p <= 4) {
    s2 = 2;
    ktark();
    vaara = 1;
  }
  if (s2 == 4 && p >= 638) {
    s2 = 3;
    ktark();
    vaara = 1;
  }
  if (s2 == 4 && p <= 2) {
    s2 = 2;
    ktark();
    vaara = 1;
  }

  // Danger ahead: a random side turn. The first rule that runs marks the danger
  // handled, so at most one of them acts.
  if (mika == 1) {
    if (s2 == 1 && vaara == 10) {
      s2 = dos::random(2) + 2;
      vaara = 1;
      ktark();
    }
    if (s2 == 4 && vaara == 10) {
      s2 = dos::random(2) + 2;
      vaara = 1;
      ktark();
    }
    for (int vaaka = 2; vaaka <= 3; ++vaaka) {
      if (s2 == vaaka && vaara == 10) {
        const int stu = dos::random(2);
        s2 = stu == 0 ? 1 : 4;
        vaara = 1;
        ktark();
        // Near the bottom or the top border only one way is open.
        if (o > 465) {
          s2 = 4;
          ktark();
        }
        if (o < 24) {
          s2 = 1;
          ktark();
        }
      }
    }
  }

  // Going for the bonus target, only when Sulo is strictly the nearer worm.
  if (mika == 2 && kauem != 10) kohti_kohdetta();

  // Near the left border: turn right, or down first and then right when heading left.
  if (p <= 10) {
    if (s2 == 1 || s2 == 4) rpp[1] = 2;
    if (s2 == 3) {
      rpp[1] = 1;
      rpp[2] = 2;
    }
  }
  if (rpp[1] != 0) {
    s2 = rpp[1];
    rpp[1] = 0;
  } else if (rpp[2] != 0) {
    s2 = rpp[2];
    rpp[2] = 0;
    rpp[1] = 0;
  }
}

// The move check of the current direction. A blocked direction is re-picked at random
// until a free one is drawn; the re-picks run in a loop rather than nesting one check
// inside the next, so a crowded field cannot run the stack out. The draws and the final
// direction are the same as with nested checks: every outer check would find the final
// direction free and draw nothing more.
void ktark() {
  int lo = 0, la = 0, le = 0, li = 0;
  int toivoton = 1;
  int vria = dos::getpixel(p, o + 1);
  if (suljettu(vria)) lo = 10;
  vria = dos::getpixel(p, o - 1);
  if (suljettu(vria)) la = 10;
  vria = dos::getpixel(p + 1, o);
  if (suljettu(vria)) le = 10;
  vria = dos::getpixel(p - 1, o);
  if (suljettu(vria)) li = 10;
  if (lo + la + le + li == 40) toivoton = 100;

  if (toivoton == 100) {
    // Boxed in: jump out while jumps are left, otherwise run into the box.
    if (sulhyp <= 0) return;
    hyppaa_pois();
    return;
  }

  // A head that is not boxed in has a neighbour outside 1-11, and every re-pick finds it
  // with a chance of at least one in three.
  while (s2 >= 1 && s2 <= 4 && estevari(naapuri(s2))) s2 = uusi_suunta(s2);
}

void ae() {
  s2 = uusi_suunta(1);
  ktark();
}

void be() {
  s2 = uusi_suunta(2);
  ktark();
}

void ce() {
  s2 = uusi_suunta(3);
  ktark();
}

void de() {
  s2 = uusi_suunta(4);
  ktark();
}

}  // namespace vilppu
