// A deliberate upward call: built as part of the bottom layer (text) and
// linked with the layers below it, as every layer is checked, a call to an
// entry point of the top layer (api) must leave the link unresolved.
#include "qen/qen.h"

int main() { return GetPostcode(nullptr, 0); }
