// The picture file on any bytes, read the way start-up reads it: the loading screen with
// pictures 1-4, then picture 5 into the title's record, and every record shown in the
// 256-colour mode. Nothing may be read or written outside a buffer, and every record must
// end with a buffer for its whole picture.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_folder.h"
#include "game/globals.h"
#include "picture/picture.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"

namespace {

void tarkista(const vilppu::OmaKuva& kuva) {
  VILPPU_FUZZ_CHECK(kuva.kuva != nullptr);
  VILPPU_FUZZ_CHECK(kuva.kuva_size == std::size_t{kuva.koko} + 150);
  VILPPU_FUZZ_CHECK(kuva.koko == static_cast<std::uint16_t>(kuva.xres * kuva.yres));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vilppu_fuzz::enter_work_folder();
  vilppu_fuzz::write_input("vilppu.dat", data, size);

  using namespace vilppu;
  alkutila();
  dos::HeadlessHost host;
  const int status = dos::run(host, [] {
    loader();
    VILPPU_FUZZ_CHECK(eilataus != 100 && tdk != nullptr);
    vapauta(sulokuva);
    lataa(*tdk, sulokuva);
    VILPPU_FUZZ_CHECK(kera >= sulokuva.koko);
    tdk->close();
    tdk.reset();

    dos::init256();
    for (const OmaKuva* kuva : {&sulokuva, &sulvoi, &vilpvoi, &ominfo}) {
      tarkista(*kuva);
      dos::loadpalette(kuva->pal, 0, 256);
      nayta(*kuva);
    }
  });
  VILPPU_FUZZ_CHECK(status == -1);
  alkutila();  // releases the buffers
  return 0;
}
