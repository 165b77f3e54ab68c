/*
 * Prints the library's version string and exits 1 if header and linked library disagree.
 */
#include <stdio.h>
#include "varn.h"

int main(void) {
  printf("VARN %s\n", VARN_versionString());
  return VARN_versionNumber() == VARN_VERSION_NUMBER ? 0 : 1;
}
