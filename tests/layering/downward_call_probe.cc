// The same probe calling its own layer (text) instead: it links, so the
// failure of upward_call_probe.cc is the direction of its call.
#include "text/postcode.h"

int main() { return qen::CheckPostcode("B1 7GD") ? 0 : 1; }
