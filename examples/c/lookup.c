/* Looks a postcode up with the C interface of libqen.so and prints its
 * addresses, one a line, and its grid reference.
 *
 *   cc -I include examples/c/lookup.c -L build -lqen -o lookup
 *   LD_LIBRARY_PATH=build ./lookup build/sample-data "B1 7GD"
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qen/engine.h"

/* A fixed-width record field as a C string, without its padding. */
static const char* field(char* out, size_t outSize, const char* f, size_t width) {
  size_t n = 0;
  while (n < width && f[n] != '\0') ++n;
  while (n > 0 && f[n - 1] == ' ') --n;
  if (n >= outSize) n = outSize - 1;
  memcpy(out, f, n);
  out[n] = '\0';
  return out;
}
#define FIELD(buf, rec, name) field(buf, sizeof buf, (rec).name, sizeof (rec).name)

/* A record blanked with spaces, with its length prefix. */
static void blank(void* record, size_t size, const char* prefix) {
  memset(record, ' ', size);
  memcpy(record, prefix, 4);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DATA_DIR POSTCODE\n", argv[0]);
    return 2;
  }
  int32_t status = 0;
  qen_engine* qen = qen_open(argv[1], &status);
  if (qen == NULL) {
    fprintf(stderr, "cannot open the data folder %s (%d)\n", argv[1], (int)status);
    return 1;
  }

  PcLocRec loc;
  blank(&loc, sizeof loc, "1419");
  memcpy(loc.Postcode, argv[2], strlen(argv[2]) < sizeof loc.Postcode ? strlen(argv[2]) : sizeof loc.Postcode);
  /* The number of location records of the postcode, or a negative code. */
  const int32_t locations = qen_get_postcode(qen, &loc, 1);
  if (locations < 0) {
    fprintf(stderr, "%s: not found (%d)\n", argv[2], (int)locations);
    qen_close(qen);
    return 1;
  }

  char postcode[16], town[64], locality[64], number[8], building[64], subBuilding[64], organisation[64],
      department[64], street[64], points[8];
  FIELD(postcode, loc, Postcode);
  FIELD(town, loc, Town);
  FIELD(locality, loc, DepLoc);
  FIELD(street, loc, Street);
  const int count = atoi(FIELD(points, loc, DeliveryPoints));
  for (int i = 1; i <= count; ++i) {
    PcAddrRec addr;
    blank(&addr, sizeof addr, "0662");
    if (qen_get_address(qen, &addr, i) < 0) continue;
    FIELD(organisation, addr, Organisation);
    FIELD(department, addr, Department);
    FIELD(subBuilding, addr, SubBuilding);
    FIELD(building, addr, Building);
    FIELD(number, addr, Number);
    if (organisation[0]) printf("%s, ", organisation);
    if (department[0]) printf("%s, ", department);
    if (subBuilding[0]) printf("%s, ", subBuilding);
    if (building[0]) printf("%s, ", building);
    if (number[0]) printf("%s ", number);
    printf("%s, ", street);
    if (locality[0]) printf("%s, ", locality);
    printf("%s %s\n", town, postcode);
  }

  /* Grid references are in metres: five digits of tens of metres and a
     sixth digit. */
  char e[8], n[8], e6[2], n6[2];
  printf("%d addresses, grid %s%s %s%s\n", count, FIELD(e, loc, GridE), FIELD(e6, loc, GridE6thDigit),
         FIELD(n, loc, GridN), FIELD(n6, loc, GridN6thDigit));
  qen_close(qen);
  return 0;
}
