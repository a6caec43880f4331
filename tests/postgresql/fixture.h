#pragma once
// One PostgreSQL server for a test program (started by the first test that needs it, stopped
// when the program ends) and a fresh database for each test.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "xt_test/PostgresServer.h"

namespace pg_test {

inline std::unique_ptr<xt_test::PostgresServer>& SharedServer() {
  static std::unique_ptr<xt_test::PostgresServer> server;
  return server;
}

class OnServer : public ::testing::Test {
 public:  // the tables of cases act on the fixture
  void SetUp() override {
    if (const std::string missing = xt_test::PostgresMissing(); !missing.empty())
      GTEST_SKIP() << missing;
    if (!SharedServer()) SharedServer() = std::make_unique<xt_test::PostgresServer>();
    server().Continue();
    server().Start();
    server().NewDatabase(kDatabase);
  }
  static void TearDownTestSuite() { SharedServer().reset(); }

  xt_test::PostgresServer& server() { return *SharedServer(); }
  std::vector<std::string> Sql(const std::string& sql) { return server().Sql(sql, kDatabase); }
  std::string Conninfo(const std::string& user = "postgres") {
    return server().Conninfo(kDatabase, user);
  }

  static constexpr const char* kDatabase = "plant";
};

}  // namespace pg_test
