// The zvrelayd program on a PostgreSQL database: its account commands on a
// URI, a login and a card over raw relay frames, and a database server that
// stops and starts again under a serving zvrelayd.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "raw_peers.hpp"
#include "relay/server/account_db.hpp"
#include "relay/server/pg_session.hpp"
#include "tests/relay_server/pg_cluster.hpp"
#include "tests/relay_server/test_db.hpp"

namespace zv {
namespace {

using tarvo::platform::ChildProcess;
using test::Bytes;
using test::RawPeer;

const std::string kProgram = tarvo::platform::ExecutableDir() + "zvrelayd";

// Runs an account command to its end; its exit code and standard error.
std::pair<int, std::string> RunZvrelayd(std::vector<std::string> args) {
  std::string command = "exec '" + kProgram + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>&1 >/dev/null";
  ChildProcess child;
  if (!child.Start("/bin/sh", {"-c", command})) return {-1, ""};
  std::string errors, line;
  while (child.ReadLine(&line, 20000)) errors += line + "\n";
  return {child.Wait(20000), errors};
}

long Scalar(const std::string& uri, const std::string& sql, const std::string& param) {
  CAccountDb db(uri);
  std::unique_ptr<CRecordset> rs = db.OpenRecordset(CSqlStatement{sql, {param}});
  int32_t v = -1;
  if (!rs || rs->IsEOF() || !rs->GetInt("v", v)) return -1;
  return v;
}

// A serving zvrelayd and the ports it printed.
struct Server {
  ChildProcess child;
  uint16_t user_port = 0, card_port = 0;
  // `log`: the log file, or "" for none.
  bool Start(const std::string& uri, const std::string& log) {
    std::vector<std::string> args = {"--db",        uri, "--bind",      "127.0.0.1",
                                     "--user-port", "0", "--card-port", "0"};
    if (!log.empty()) args.insert(args.end(), {"--log", log});
    if (!child.Start(kProgram, args)) return false;
    std::string users, cards;
    if (!child.ReadLine(&users, 20000) || !child.ReadLine(&cards, 20000)) return false;
    if (users.rfind("users ", 0) != 0 || cards.rfind("cards ", 0) != 0) return false;
    user_port = static_cast<uint16_t>(std::stoi(users.substr(6)));
    card_port = static_cast<uint16_t>(std::stoi(cards.substr(6)));
    return true;
  }
};

// The result byte of a login on a new connection (0 when none came).
uint8_t LoginResult(uint16_t port, const std::string& name, const std::string& password) {
  RawPeer user;
  if (!user.Connect(port) || !user.Send(test::LoginFrame(name, password))) return 0;
  test::Frame ack = user.ReadFrame(5000);
  return ack.type == 0x0F01 && !ack.body.empty() ? ack.body[0] : 0;
}

std::string ReadAll(const std::string& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ZvrelaydPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::PgCluster::Get().ok())
        << "no PostgreSQL for this test: " << test::PgCluster::Get().problem();
  }
};

TEST_F(ZvrelaydPostgres, AccountCommandsAndServingWorkOnAUri) {
  // A server that is not there: the operator's mistake, one line, no password.
  {
    auto [code, errors] =
        RunZvrelayd({"--db", "postgresql://admin:s3cret@127.0.0.1:1/zv", "--user-port", "0"});
    EXPECT_EQ(code, 2);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.find("s3cret"), std::string::npos) << errors;
  }
  test::PgCluster& cluster = test::PgCluster::Get();
  const std::string name = "zv_program";
  CAccountDb(cluster.Uri("postgres"))
      .ExecuteSql(CSqlStatement{"DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", {}});
  ASSERT_EQ(
      CAccountDb(cluster.Uri("postgres")).ExecuteSql(CSqlStatement{"CREATE DATABASE " + name, {}}),
      1);
  const std::string uri = cluster.Uri(name);

  // A database without the tables is named as one to initialise.
  auto [code, errors] = RunZvrelayd({"--db", uri, "--add-card", "ABC123", "--org", "Acme"});
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find("--init-db"), std::string::npos) << errors;
  ASSERT_EQ(RunZvrelayd(
                {"--db", uri, "--init-db", "--org", "Acme", "--user", "admin", "--password", "pw"})
                .first,
            0);
  ASSERT_EQ(RunZvrelayd({"--db", uri, "--add-user", "bob", "--password", "b", "--org", "Acme",
                         "--type", "2"})
                .first,
            0);
  ASSERT_EQ(RunZvrelayd({"--db", uri, "--add-card", "ABC123", "--org", "Acme"}).first, 0);
  ASSERT_EQ(
      RunZvrelayd({"--db", uri, "--add-card", "DEF456", "--org", "Acme", "--secret", "s3"}).first,
      0);
  EXPECT_EQ(RunZvrelayd({"--db", uri, "--add-card", "abc123", "--org", "Acme"}).first, 1);  // taken
  EXPECT_EQ(
      Scalar(uri, "SELECT UserNum AS v FROM [Organization] WHERE OrganizationName = ?", "acme"), 2);
  EXPECT_EQ(
      Scalar(uri, "SELECT CardNum AS v FROM [Organization] WHERE OrganizationName = ?", "Acme"), 2);
  EXPECT_EQ(Scalar(uri, "SELECT count(*) AS v FROM CardSecret WHERE DeviceID = ?", "DEF456"), 1);

  Server server;
  ASSERT_TRUE(server.Start(uri, ""));
  EXPECT_EQ(LoginResult(server.user_port, "bob", "wrong"), 4);
  RawPeer bob;
  ASSERT_TRUE(bob.Connect(server.user_port));
  ASSERT_TRUE(bob.Send(test::LoginFrame("bob", "b")));
  test::Frame ack = bob.ReadFrame(5000);
  ASSERT_EQ(ack.type, 0x0F01);
  ASSERT_FALSE(ack.body.empty());
  EXPECT_EQ(ack.body[0], 1);
  EXPECT_EQ(Scalar(uri, "SELECT OnLine AS v FROM [User] WHERE Name = ?", "bob"), 1);
  EXPECT_EQ(LoginResult(server.user_port, "BOB", "b"), 3);  // already online, any case

  RawPeer card;
  ASSERT_TRUE(card.Connect(server.card_port));
  ASSERT_TRUE(card.Send(test::Concat({Bytes{6, 0}, Bytes{'A', 'B', 'C', '1', '2', '3'}})));
  EXPECT_TRUE(test::Eventually(
      [&] {
        return Scalar(uri, "SELECT OnLine AS v FROM [Card] WHERE DeviceID = ?", "ABC123") == 1;
      },
      5000));
  card.Close();
  EXPECT_TRUE(test::Eventually(
      [&] {
        return Scalar(uri, "SELECT OnLine AS v FROM [Card] WHERE DeviceID = ?", "ABC123") == 0;
      },
      5000));

  ASSERT_TRUE(server.child.Terminate());
  EXPECT_EQ(server.child.Wait(20000), 0);
  // A card's secret goes with its row, whoever deletes it.
  CAccountDb(uri).ExecuteSql(CSqlStatement{"DELETE FROM [Card] WHERE DeviceID = ?", {"def456"}});
  EXPECT_EQ(Scalar(uri, "SELECT count(*) AS v FROM CardSecret WHERE DeviceID = ?", "DEF456"), 0);
  ClosePooledPgConnections();
  CAccountDb(cluster.Uri("postgres"))
      .ExecuteSql(CSqlStatement{"DROP DATABASE " + name + " WITH (FORCE)", {}});
}

TEST_F(ZvrelaydPostgres, ADatabaseServerThatStopsAndStartsUnderAServingServer) {
  test::PgCluster& cluster = test::PgCluster::Get();
  test::TempDatabase db(test::Backend::kPostgres);
  db.AddOrganization("Acme");
  db.AddUser("alice", "a", 2, "Acme");
  Server server;
  const std::string log = db.Folder() + "/zvrelayd.log";
  ASSERT_TRUE(server.Start(db.Path(), log));
  EXPECT_EQ(LoginResult(server.user_port, "alice", "a"), 1);

  ASSERT_EQ(cluster.Stop(), 1);
  // Meanwhile every login is answered as with a missing database file.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LoginResult(server.user_port, "alice", "a"), 2);
  ASSERT_EQ(cluster.Start(), 1);
  // Back without a restart of zvrelayd.
  EXPECT_TRUE(
      test::Eventually([&] { return LoginResult(server.user_port, "alice", "a") == 1; }, 10000));

  ASSERT_TRUE(server.child.Terminate());
  EXPECT_EQ(server.child.Wait(20000), 0);
  const std::string text = ReadAll(log);
  EXPECT_EQ(Occurrences(text, "cannot open the account database"), 1u) << text;
  EXPECT_EQ(Occurrences(text, "  the account database "), 1u) << text;  // "... opens again"
}

}  // namespace
}  // namespace zv
