// AppleSingle and AppleDouble streams laid out as the client writes them,
// for tests that hand the client Apple files or read them back.

#ifndef VX_TESTS_CLIENT_APPLESTREAM_H
#define VX_TESTS_CLIENT_APPLESTREAM_H

#include <string>
#include <vector>

inline std::string Be32(unsigned v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

const unsigned kSingle = 0x00051600;
const unsigned kDouble = 0x00051607;

struct Entry {
  unsigned id;
  std::string data;
};

// Descriptors, then the entries' data in their order without gaps.
inline std::string Stream(unsigned magic, const std::vector<Entry> &entries) {
  std::string s = Be32(magic) + Be32(0x00020000) + std::string(16, '\0');
  s += static_cast<char>(entries.size() >> 8);
  s += static_cast<char>(entries.size());
  unsigned offset = 26 + 12 * static_cast<unsigned>(entries.size());
  for (const Entry &en : entries) {
    s += Be32(en.id) + Be32(offset) + Be32(static_cast<unsigned>(en.data.size()));
    offset += static_cast<unsigned>(en.data.size());
  }
  for (const Entry &en : entries) s += en.data;
  return s;
}

#endif
