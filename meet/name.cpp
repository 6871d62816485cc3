// meet: the lookup name, on libsodium.
#include "meet/name.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace meet {

Name lookup_name(const std::string& code, const Salt& salt, std::uint32_t epoch,
                 net::CodeCost cost) {
  // The stretch's salt: the server's salt of the hour with the hour's number, under a
  // label of its own, so that it is never the salt of a greeting.
  std::array<std::uint8_t, 16> stretch_salt{};
  {
    if (sodium_init() < 0) throw std::runtime_error("the cryptography library could not start");
    crypto_generichash_state s;
    crypto_generichash_init(&s, nullptr, 0, stretch_salt.size());
    static const char label[] = "vilppu meet salt";
    crypto_generichash_update(&s, reinterpret_cast<const unsigned char*>(label), sizeof label);
    crypto_generichash_update(&s, salt.data(), salt.size());
    const std::uint8_t e[4] = {
        static_cast<std::uint8_t>(epoch), static_cast<std::uint8_t>(epoch >> 8),
        static_cast<std::uint8_t>(epoch >> 16), static_cast<std::uint8_t>(epoch >> 24)};
    crypto_generichash_update(&s, e, sizeof e);
    crypto_generichash_final(&s, stretch_salt.data(), stretch_salt.size());
  }
  // The stretch as the greeting's (net::code_key), here without the rest of the network
  // code, so that the meeting server needs nothing but libsodium.
  std::array<std::uint8_t, 32> stretched{};
  if (sodium_init() < 0 || crypto_pwhash(stretched.data(), stretched.size(), code.data(),
                                         code.size(), stretch_salt.data(), cost.ops,
                                         cost.memory_bytes, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("not enough memory to stretch the join code");
  Name name{};
  static const char label[] = "vilppu meet name";
  crypto_generichash(name.data(), name.size(), reinterpret_cast<const unsigned char*>(label),
                     sizeof label, stretched.data(), stretched.size());
  return name;
}

std::string short_name(const Name& name) {
  char text[13] = {};
  for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02x", name[i]);
  return text;
}

}  // namespace meet
