// game: match control, the worms, the arena and the computer opponent.
//
// The routines of the match loop and everything it calls during play. All of them
// work on the globals of globals.h.
// May include: platform, picture, menu, game/globals.h.
#pragma once

#include "game/globals.h"

namespace vilppu {

// Match control.
[[noreturn]] void peli();  // the program: start-up, then the menu loop; ends by dos::exit
void nollaus();            // reset to menu-time values
[[noreturn]] void hata();  // emergency exit, status 1
void kierroksen_alku();    // round set-up: field, rings, arena, start cells, status line
void heippa();             // round end: message, point, key wait
std::uint64_t tilahash();  // the scores and the rings, for the input stream's checks
void vilppup();            // match won by Vilppu: picture, reset, key wait, text mode
void sulop();              // match won by Sulo

// Worm step and collision.
void pitet();
void renkaat_alkuun();  // both rings empty (filler), heads in slot 1, 150 slots in use
void vilske();
void sulske();

// Steering keys, jumps and status line.
void nappain();
void putsahypm(int kumpi);
void tilarivi();  // the status line in its round-start form

// Arena.
void alku();
void paikat();
void exarv();

// Computer opponent.
void looa();
void tietsikka();
void seuranta();
void paatos(int mika);
// One step of the computer's steering of Sulo: the target distance, the steering, and the
// loop breaking when the steering turned.
void faithful_steer();
void ktark();
void ae();
void be();
void ce();
void de();

}  // namespace vilppu
