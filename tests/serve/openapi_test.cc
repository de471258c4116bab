// docs/openapi.yaml describes exactly the routes the service has, with their
// query parameters.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "serve/routes.h"

namespace qen::servetest {
namespace {

using Operation = std::pair<std::string, std::string>;  // method, path

// The operations of the file and the query parameter names of each: read
// from its layout (paths at two spaces, methods at four, parameters by name
// or by a reference to components/parameters).
std::map<Operation, std::set<std::string>> DocumentedOperations(const std::string& text) {
  std::map<std::string, std::pair<std::string, std::string>> components;  // key -> (name, in)
  {
    // Runs over the whole text, not line by line, and needs name and in directly below the key, in
    // that order. A key Limit with name: limit and in: query is stored as Limit -> (limit, query).
    const std::regex entry(R"(\n    (\w+):\n      name: (\w+)\n      in: (\w+))");
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it)
      components[(*it)[1]] = {(*it)[2], (*it)[3]};
  }
  std::map<Operation, std::set<std::string>> ops;
  // Stops before the components section, whose entries are definitions and not uses. Without such
  // a section find gives npos and the whole text is read.
  std::istringstream in(text.substr(0, text.find("\ncomponents:")));
  const std::regex pathLine(R"(^  (/\S*):$)"), methodLine(R"(^    (get|post|put|delete|patch):$)");
  // "- {name: q, in: query}" fills both groups, while "- name: q" leaves the second unmatched for
  // a later in: line to settle.
  const std::regex inlineParam(R"(^\s+- \{?name: (\w+),?\s*(?:in: (\w+))?)"), inLine(R"(^\s+in: (\w+))");
  const std::regex refParam(R"re(\$ref: "#/components/parameters/(\w+)")re");
  std::string line, path;
  Operation* current = nullptr;
  Operation op;
  std::string pendingName;
  for (std::smatch m; std::getline(in, line);) {
    if (std::regex_match(line, m, pathLine)) {
      path = m[1];
    } else if (std::regex_match(line, m, methodLine)) {
      std::string method = m[1];
      // The file writes methods in lower case, and the key has to equal the method of a RouteInfo.
      for (char& c : method) c = char(std::toupper(c));
      op = {method, path};
      // Creates the entry even if no parameter follows, so an operation without query parameters
      // still counts as documented.
      ops[op];
      current = &op;
    } else if (current && std::regex_search(line, m, refParam)) {
      // An unknown key yields an empty pair here, so it adds no name and the comparison of the
      // sets shows the gap.
      const auto& [name, where] = components[m[1]];
      if (where == "query") ops[op].insert(name);
    } else if (current && std::regex_search(line, m, inlineParam)) {
      // The name is held back until its place is known, because path parameters must not enter the
      // set.
      pendingName = m[1];
      if (m[2].matched) {
        if (m[2] == "query") ops[op].insert(pendingName);
        pendingName.clear();
      }
    } else if (current && !pendingName.empty() && std::regex_search(line, m, inLine)) {
      if (m[1] == "query") ops[op].insert(pendingName);
      pendingName.clear();
    }
  }
  return ops;
}

// Compares both ways: each served route must be documented with an equal set of names, and each
// documented operation must be served.
TEST(OpenApi, DescribesEveryRouteAndItsParameters) {
  std::ifstream file(std::string(QEN_SOURCE_DIR) + "/docs/openapi.yaml");
  ASSERT_TRUE(file) << "docs/openapi.yaml is missing";
  std::stringstream text;
  text << file.rdbuf();
  const auto documented = DocumentedOperations(text.str());

  std::map<Operation, std::set<std::string>> served;
  for (const serve::RouteInfo& r : serve::JsonRoutes()) {
    std::set<std::string> params;
    // The names in params are separated by spaces. A set makes their order irrelevant.
    std::istringstream names(r.params);
    for (std::string n; names >> n;) params.insert(n);
    served[{r.method, r.path}] = params;
  }
  for (const auto& [op, params] : served) {
    SCOPED_TRACE(op.first + " " + op.second);
    auto it = documented.find(op);
    ASSERT_NE(it, documented.end()) << "not documented";
    EXPECT_EQ(it->second, params);
  }
  for (const auto& [op, params] : documented)
    EXPECT_TRUE(served.count(op)) << op.first << " " << op.second << " is documented but not served";
}

}  // namespace
}  // namespace qen::servetest
