/* ICU's common data package, empty: linked into the wheel's module as its
 * ICU data, in place of the system's (about 30 MB).
 *
 * Everything the engine asks of ICU (root-locale lower-casing, White_Space,
 * and the general-category and binary-property sets behind the regular
 * expression classes) is served by tables compiled into libicuuc itself, so
 * the data package is never read. ICU still needs one to exist under its
 * versioned entry-point name; with no entries in it, anything that would need
 * data fails with an ICU error code instead of reading files.
 * tests/wheel/test_wheel.py proves the wheel gives the same answers as the
 * system's full ICU, on both architectures. */
#include <stdint.h>
#include <unicode/udata.h>
#include <unicode/utypes.h>

struct EmptyCommonData {
  uint16_t header_size;
  uint8_t magic1;
  uint8_t magic2;
  UDataInfo info;
  char padding[8];
  uint32_t entry_count;
  uint32_t reserved;
  struct { uint32_t name_offset, data_offset; } toc[1];
};

/* The layout and magic numbers of a "CmnD" (common data, table of contents
 * by offset) package, format 1. */
const struct EmptyCommonData U_ICUDATA_ENTRY_POINT = {
    32, 0xda, 0x27,
    {sizeof(UDataInfo), 0, U_IS_BIG_ENDIAN, U_CHARSET_FAMILY, U_SIZEOF_UCHAR, 0,
     {0x43, 0x6d, 0x6e, 0x44}, {1, 0, 0, 0}, {0, 0, 0, 0}},
    {0}, 0, 0, {{0, 0}}};
