#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "governance/tzif.h"

using namespace velloran::enterprise;

namespace {

std::string header(char version, uint32_t transitions, uint32_t types, uint32_t chars) {
  std::string h = "TZif";
  h.push_back(version);
  h.append(15, '\0');
  for (uint32_t count : {0u, 0u, 0u, transitions, types, chars})
    for (int shift = 24; shift >= 0; shift -= 8) h.push_back(static_cast<char>(count >> shift));
  return h;
}

// One type at +1h named "AB".
std::string one_type() { return std::string("\0\0\x0e\x10\0\0AB\0", 9); }

}  // namespace

// Files the C library refuses are refused, and none is read past its end,
// however its counts point.
TEST(ParseTzif, RefusesWhatTheCLibraryRefuses) {
  const std::string v1 = header('\0', 0, 1, 3) + one_type();
  ASSERT_TRUE(parse_tzif(v1).has_value());
  EXPECT_EQ(parse_tzif(v1)->types.at(0).utc_offset, 3600);
  // Version 2+: a 32-bit block, skipped, then the 64-bit one and the footer.
  const std::string v2_data = header('2', 0, 1, 3) + one_type() + header('2', 0, 1, 3) + one_type();
  const std::string v2 = v2_data + "\nAB-1\n";
  ASSERT_TRUE(parse_tzif(v2).has_value());
  EXPECT_EQ(parse_tzif(v2)->footer, "AB-1");
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case refused[] = {
      {"magic only", "TZif"},
      {"truncated types", v1.substr(0, v1.size() - 4)},
      {"second header past the end", header('2', 1000, 1, 3) + one_type()},
      // A block that fits the file, its end beyond it.
      {"second header sought past the end", header('2', 0, 1, 14) + one_type()},
      {"second header cut short", header('2', 0, 1, 3) + one_type() + header('2', 0, 1, 3).substr(0, 30)},
      {"no room for a footer", v2_data},
      {"one byte after the data", v2_data + "\n"},
      {"daylight flag 2", header('\0', 0, 1, 3) + std::string("\0\0\0\0\2\0AB\0", 9)},
      {"abbreviation past the end", header('\0', 0, 1, 3) + std::string("\0\0\0\0\0\4AB\0", 9)},
      {"transition to a missing type", header('\0', 1, 1, 3) + std::string("\0\0\0\0\1", 5) + one_type()},
  };
  for (const Case& c : refused) EXPECT_FALSE(parse_tzif(c.bytes).has_value()) << c.what;
  // A footer without its leading newline is dropped, the file kept.
  const std::string no_newline = v2_data + "XAB-1\n";
  ASSERT_TRUE(parse_tzif(no_newline).has_value());
  EXPECT_EQ(parse_tzif(no_newline)->footer, "");
}
