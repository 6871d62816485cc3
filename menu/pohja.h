// menu: the background picture that the settings menu and the key setup share.
#pragma once

namespace vilppu {

// The whole text screen: the red title bar on row 1 with `otsikko` (29 characters) from
// column 26, the red bar on row 25 with the maker's notice, the "▓" background, and the
// framed blue window at columns 24-57 from row 6 down to `alareuna` with its shadow.
// Drawn so that the console never scrolls.
void pohjakuva(const char* otsikko, int alareuna);

}  // namespace vilppu
