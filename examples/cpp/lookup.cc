// Looks a postcode up with the C++ wrapper of the instance interface
// (qen/engine.hpp) and prints its addresses and its grid reference.
//
//   c++ -std=c++17 -I include examples/cpp/lookup.cc -L build -lqen -o lookup
//   LD_LIBRARY_PATH=build ./lookup build/sample-data "B1 7GD"
#include <cstdlib>
#include <iostream>
#include <string>

#include "qen/engine.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " DATA_DIR POSTCODE\n";
    return 2;
  }
  try {
    qen::Instance qen(argv[1]);  // opens the data folder; throws qen::OpenError
    const std::int32_t locations = qen.getPostcode(argv[2]);
    if (locations < 0) {
      std::cerr << argv[2] << ": not found (" << locations << ")\n";
      return 1;
    }
    const std::string postcode(qen::text(qen.location().Postcode));
    const std::string town(qen::text(qen.location().Town));
    const std::string street(qen::text(qen.location().Street));
    const std::string locality(qen::text(qen.location().DepLoc));
    const int count = std::atoi(std::string(qen::text(qen.location().DeliveryPoints)).c_str());
    for (int i = 1; i <= count; ++i) {
      if (qen.getAddress(i) < 0) continue;
      const PcAddrRec& a = qen.address();
      std::string line;
      for (std::string_view part : {qen::text(a.Organisation), qen::text(a.Department),
                                    qen::text(a.SubBuilding), qen::text(a.Building)})
        if (!part.empty()) line.append(part).append(", ");
      if (!qen::text(a.Number).empty()) line.append(qen::text(a.Number)).append(" ");
      line.append(street).append(", ");
      if (!locality.empty()) line.append(locality).append(", ");
      std::cout << line << town << " " << postcode << "\n";
    }
    // Grid references in metres: tens of metres and the sixth digit.
    std::cout << count << " addresses, grid " << qen::text(qen.location().GridE)
              << qen::text(qen.location().GridE6thDigit) << " " << qen::text(qen.location().GridN)
              << qen::text(qen.location().GridN6thDigit) << "\n";
  } catch (const qen::OpenError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
