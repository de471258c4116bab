// The addresses of a postcode occurrence are decoded as far as the record
// number asked for. Asked for in any order, after other occurrences' slices
// (large users among them) have replaced the one being decoded, and with
// the alias lists read in between, they give the records that reading them
// one after another from 1 gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "databuild/csv_reader.h"
#include "databuild/data_build.h"
#include "qen/qen.h"

namespace {

namespace fs = std::filesystem;

class AddressOrder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = fs::temp_directory_path() / ("qen-address-order-" + std::to_string(::getpid()));
    qen::build::BuildDataFolder({std::string(QEN_SOURCE_DIR) + "/sample", base_.string(), {}});
    qen::build::CsvReader csv(std::string(QEN_SOURCE_DIR) + "/sample/postcodes.csv");
    const std::size_t pc = csv.RequireColumn("pcds");
    while (csv.Next()) postcodes_.emplace_back(csv.Field(pc));
  }
  static void TearDownTestSuite() {
    CloseDown();
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  void SetUp() override {
    CloseDown();
    SetDataPath(base_.string().c_str());
  }
  void TearDown() override { CloseDown(); }

  static fs::path base_;
  static std::vector<std::string> postcodes_;
};

fs::path AddressOrder::base_;
std::vector<std::string> AddressOrder::postcodes_;

// The delivery points of the postcode's first occurrence (0 when it is not
// found), which is left current; `largeUser` tells whether it is one.
int lookUp(const std::string& postcode, bool* largeUser = nullptr) {
  PcLocRec r;
  std::memset(&r, ' ', sizeof r);
  std::memcpy(r.VLI, "1419", 4);
  std::memcpy(r.Postcode, postcode.data(), std::min(postcode.size(), sizeof r.Postcode));
  if (GetPostcode(&r, 1) < 1) return 0;
  if (largeUser != nullptr) *largeUser = r.UserType[0] == 'L';
  return std::atoi(std::string(r.DeliveryPoints, sizeof r.DeliveryPoints).c_str());
}

// Address recNo of the current occurrence: its result and its record.
std::string address(int recNo) {
  PcAddrRec a;
  std::memset(&a, '#', sizeof a);
  std::memcpy(a.VLI, "0662", 4);
  const int ret = GetAddress(&a, recNo);
  return std::to_string(ret) + ":" + std::string(reinterpret_cast<const char*>(&a), sizeof a);
}

// Every alias entry of the current address.
std::string aliasLists() {
  std::string out;
  for (int type = 1; type <= 3; ++type) {
    char entry[61] = {};
    const int n = GetAliasData(entry, type, 1);
    out += std::to_string(n) + ":" + std::string(entry, 60) + "|";
    for (int item = 2; item <= n; ++item) {
      GetAliasData(entry, type, item);
      out += std::string(entry, 60) + "|";
    }
  }
  return out;
}

TEST_F(AddressOrder, AnyOrderGivesTheRecordsOfReadingInOrder) {
  ASSERT_GT(postcodes_.size(), 100u);
  // Record numbers 0 .. n + 1 in the orders tried (n delivery points).
  const struct {
    const char* name;
    std::function<std::vector<int>(int)> order;
  } orders[] = {
      {"last to first",
       [](int n) {
         std::vector<int> v;
         for (int i = n + 1; i >= 0; --i) v.push_back(i);
         return v;
       }},
      {"odd then even",
       [](int n) {
         std::vector<int> v;
         for (int i = 1; i <= n; i += 2) v.push_back(i);
         for (int i = 2; i <= n; i += 2) v.push_back(i);
         v.push_back(0);
         v.push_back(n + 1);
         return v;
       }},
      {"the middle one, then each twice from 1",
       [](int n) {
         std::vector<int> v = {(n + 1) / 2};
         for (int i = 1; i <= n + 1; ++i) v.insert(v.end(), {i, i});
         return v;
       }},
  };

  // Each postcode's addresses read in order from 1, the folder opened afresh
  // for it, then the alias lists of each.
  struct Reading {
    int n = 0;
    std::vector<std::string> records, aliases;
  };
  std::vector<Reading> fresh(postcodes_.size());
  int large = 0;
  for (std::size_t k = 0; k < postcodes_.size(); ++k) {
    SetUp();
    Reading& f = fresh[k];
    bool largeUser = false;
    f.n = lookUp(postcodes_[k], &largeUser);
    if (largeUser) ++large;
    if (f.n == 0) continue;
    for (int i = 0; i <= f.n + 1; ++i) {
      f.records.push_back(address(i));
      f.aliases.push_back(i >= 1 && i <= f.n ? aliasLists() : "");
    }
  }

  SetUp();
  for (std::size_t k = 0; k < postcodes_.size(); ++k) {
    const std::string& pc = postcodes_[k];
    const Reading& f = fresh[k];
    if (f.n == 0) continue;
    for (const auto& o : orders) {
      // The neighbour's first address takes the sector's address buffer
      // (a large user's slice or another ordinary one) before each order.
      const std::size_t j = k == 0 ? 1 : k - 1;
      if (lookUp(postcodes_[j]) > 0) {
        ASSERT_EQ(address(1), fresh[j].records[1]) << postcodes_[j];
      }
      ASSERT_EQ(lookUp(pc), f.n) << pc;
      for (const int i : o.order(f.n)) {
        const auto at = static_cast<std::size_t>(i);
        ASSERT_EQ(address(i), f.records[at]) << pc << " address " << i << ", " << o.name;
        if (i >= 1 && i <= f.n) {
          EXPECT_EQ(aliasLists(), f.aliases[at]) << pc << " address " << i;
        }
      }
    }
  }
  EXPECT_GT(large, 0) << "the sample has large users";
}

}  // namespace
