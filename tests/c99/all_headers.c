/* Includes every public header as strict C99 (the list is generated from
 * include/ at configure time) and calls into the shared library, so the
 * headers stay C-clean and the exported names resolve. */
#include <stdio.h>
#include <string.h>

#include "all_public_headers.h"

int main(void) {
  static const unsigned char emptyRawFrame[] = {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x00, 0x01, 0x00, 0x00};
  char out[1];
  size_t r;
  if (VARN_versionNumber() != VARN_VERSION_NUMBER) return 1;
  if (strcmp(VARN_getErrorName((size_t)0 - 20), "Data corruption detected") != 0) return 2;
  r = VARN_decompress(out, sizeof out, emptyRawFrame, sizeof emptyRawFrame);
  if (VARN_isError(r) || r != 0) return 3;
  if (VARN_XXH_versionNumber() != 801) return 4;
  puts("C99 headers: ok");
  return 0;
}
