// The account database on a real SQLite file and on a real PostgreSQL
// database: opening, statements, the updatable rows, inserts with their IDs,
// deletes, and the list loader.
#include "relay/server/account_db.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "relay/messages/card_record.hpp"
#include "relay/messages/log_record.hpp"
#include "relay/messages/organization_record.hpp"
#include "relay/messages/user_record.hpp"
#include "relay/server/database_path.hpp"
#include "relay/server/diagnostic_trace.hpp"
#include "relay/server/pg_dialect.hpp"
#include "relay/server/record_list_loader.hpp"
#include "test_db.hpp"

namespace zv {
namespace {

TEST(DatabasePath, DefaultsBesideTheExecutableAndCanBeOverridden) {
  SetDatabasePath("");
  std::string path = DatabasePath();
  EXPECT_EQ(std::filesystem::path(path).filename().string(), "ZvServer.mdb");
  EXPECT_EQ(std::filesystem::path(path).parent_path(),
            std::filesystem::canonical("/proc/self/exe").parent_path());
  SetDatabasePath("/tmp/elsewhere.mdb");
  EXPECT_EQ(DatabasePath(), "/tmp/elsewhere.mdb");
  SetDatabasePath("");
  EXPECT_EQ(GetTableName(1), "[Organization]");
  EXPECT_EQ(GetTableName(4), "[Log]");
  EXPECT_EQ(GetTableName(0), "");
  EXPECT_EQ(GetTableName(5), "");

  // A libpq URI names a PostgreSQL database; its password is never shown.
  EXPECT_TRUE(IsPostgresUri("postgres://h/db"));
  EXPECT_FALSE(IsPostgresUri("/srv/postgresql://x.mdb"));
  EXPECT_EQ(DatabaseDisplayName("postgresql://relay:s3cr@t@db.example:5433/zv?sslmode=require"),
            "postgresql://relay:***@db.example:5433/zv?sslmode=require");
  EXPECT_EQ(DatabaseDisplayName("postgresql:///zv?host=/run/pg&password=pw&user=u"),
            "postgresql:///zv?host=/run/pg&password=***&user=u");
  EXPECT_EQ(DatabaseDisplayName("postgresql://relay@db/zv"), "postgresql://relay@db/zv");
}

TEST(PostgresDialect, PlaceholdersAreNumberedAndBracketsQuotedOutsideQuotes) {
  int n = 0;
  EXPECT_EQ(ToPostgresDialect("Select * from [User] where [Name] = ? And x = '[?]' And y = ?", &n),
            "Select * from \"user\" where \"name\" = $1 And x = '[?]' And y = $2");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(ToPostgresDialect("SELECT 'it''s ?', \"A?\" FROM [Log]", &n),
            "SELECT 'it''s ?', \"A?\" FROM \"log\"");
  EXPECT_EQ(n, 0);
}

class AccountDb : public ::testing::TestWithParam<test::Backend> {
 protected:
  void SetUp() override { ASSERT_FALSE(HasFailure()) << "the test has no database"; }
  test::TempDatabase tmp{GetParam()};
};

TEST_P(AccountDb, MissingFileFailsQuietlyEverywhere) {
  std::vector<std::string> reported;
  SetDbErrorReporter([&](const std::string& t) { reported.push_back(t); });
  CAccountDb db(tmp.AbsentPath());
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(db.ExecuteSql(CSqlStatement{"DELETE FROM [Log]", {}}), 0);
  EXPECT_EQ(db.OpenRecordset(CSqlStatement{"SELECT * FROM [Log]", {}}), nullptr);
  CUserRecord user;
  user.SetName("x");
  EXPECT_EQ(db.InsertRecord(&user), 0);
  EXPECT_EQ(db.DeleteRecord(2, "x"), 0);
  if (GetParam() == test::Backend::kSqlite) EXPECT_FALSE(std::filesystem::exists(tmp.AbsentPath()));
  EXPECT_TRUE(reported.empty());
  SetDbErrorReporter(nullptr);
}

TEST(SqliteConnections, AFileReplacedOrMovedAwayIsNeverServedFromAKeptConnection) {
  // Connections stay open between calls; the path decides what they read.
  test::TempDatabase first{test::Backend::kSqlite}, second{test::Backend::kSqlite};
  for (auto [path, name] : {std::pair{first.Path(), "First"}, std::pair{second.Path(), "Second"}}) {
    COrganizationRecord org;
    org.SetOrganizationName(name);
    ASSERT_EQ(CAccountDb(path).InsertRecord(&org), 1);
  }
  auto names = [](const std::string& path) {
    CAccountDb db(path);
    std::unique_ptr<CRecordset> rs =
        db.OpenRecordset(CSqlStatement{"SELECT OrganizationName FROM [Organization]", {}});
    std::string name;
    if (!rs || rs->IsEOF() || !rs->GetText("OrganizationName", name)) return std::string("-");
    return name;
  };
  EXPECT_EQ(names(first.Path()), "First");
  // All in the main files, as an operator leaves a database he moves.
  for (const std::string& path : {first.Path(), second.Path()})
    ASSERT_EQ(CAccountDb(path).ExecuteSql(CSqlStatement{"PRAGMA wal_checkpoint(TRUNCATE)", {}}), 1);
  const std::string moved = first.Path() + ".moved";
  std::filesystem::rename(first.Path(), moved);
  EXPECT_EQ(names(first.Path()), "-");  // moved away: no database, as without a pool
  std::filesystem::copy_file(second.Path(), first.Path());
  EXPECT_EQ(names(first.Path()), "Second");
  std::filesystem::remove(first.Path());
  std::filesystem::rename(moved, first.Path());
  EXPECT_EQ(names(first.Path()), "First");
}

TEST_P(AccountDb, TheOpenWatcherHearsOfEachChangeOnce) {
  const std::string absent = tmp.AbsentPath();
  { CAccountDb settle(tmp.Path()); }  // an earlier test may have left it failing
  std::vector<std::pair<std::string, bool>> heard;
  SetDbOpenWatcher([&](const std::string& path, bool opens) { heard.emplace_back(path, opens); });
  for (const std::string& path : {absent, absent, tmp.Path(), tmp.Path(), absent})
    CAccountDb db(path);
  SetDbOpenWatcher(nullptr);
  const std::vector<std::pair<std::string, bool>> expected = {
      {absent, false}, {tmp.Path(), true}, {absent, false}};
  EXPECT_EQ(heard, expected);
}

TEST_P(AccountDb, InsertedRecordsReadBackWithDefaultsAndLogIds) {
  CAccountDb db;
  ASSERT_TRUE(db.IsOpen());
  COrganizationRecord org;
  org.SetOrganizationName("Acme");
  ASSERT_EQ(db.InsertRecord(&org), 1);

  CLogRecord first, second;
  first.SetMsgDescribe("one");
  first.SetOrganizationName("Acme");
  second.SetMsgDescribe("two");
  ASSERT_EQ(db.InsertRecord(&first), 1);
  ASSERT_EQ(db.InsertRecord(&second), 1);
  EXPECT_GT(first.GetID(), 0);
  EXPECT_EQ(second.GetID(), first.GetID() + 1);

  CRecordList orgs;
  LoadRecordList(orgs, kOrganizationKind);
  ASSERT_EQ(orgs.GetCount(), 1u);
  auto* stored = static_cast<COrganizationRecord*>(orgs.GetAt(0));
  EXPECT_EQ(stored->GetMaxCardNum(), 100);
  EXPECT_EQ(stored->GetMaxUserNum(), 10);

  // The log's time comes from the database: today, not 0.
  CRecordList logs;
  LoadRecordList(logs, kLogKind,
                 CSqlStatement{"SELECT * FROM [Log] WHERE ID = ?", {first.GetKey()}});
  ASSERT_EQ(logs.GetCount(), 1u);
  auto* log = static_cast<CLogRecord*>(logs.GetAt(0));
  EXPECT_EQ(log->GetMsgDescribe(), "one");
  EXPECT_GT(log->GetTime(), 40000.0);
}

TEST_P(AccountDb, NullColumnsLeaveFieldsAndNewUserLeavesLastLoginUnset) {
  CAccountDb db;
  ASSERT_EQ(
      db.ExecuteSql(CSqlStatement{
          "INSERT INTO [User] (Name, Password, Type, OnLine, RegTime) VALUES (?, ?, 2, 0, 1.5)",
          {"nobody", "pw"}}),
      1);
  CRecordList users;
  LoadRecordList(users, kUserKind);
  ASSERT_EQ(users.GetCount(), 1u);
  auto* u = static_cast<CUserRecord*>(users.GetAt(0));
  EXPECT_EQ(u->GetOrganizationName(), "");
  EXPECT_EQ(u->GetLastLoginTime(), 0.0);
  EXPECT_EQ(u->GetType(), 2);

  tmp.AddOrganization("Acme");
  tmp.AddUser("fresh", "pw", 2, "Acme");
  EXPECT_EQ(tmp.Scalar("SELECT count(*) AS v FROM [User] WHERE Name = ? AND LastLoginTime IS NULL",
                       "fresh"),
            1);
}

TEST_P(AccountDb, TextsAreBoundSoQuotesAndKeywordsAreJustNames) {
  tmp.AddOrganization("O'Brien; DROP TABLE [User];--");
  tmp.AddUser("it's me", "pw", 1, "O'Brien; DROP TABLE [User];--");
  CRecordList users;
  LoadRecordList(users, kUserKind,
                 CSqlStatement{"SELECT * FROM [User] WHERE Name = ?", {"it's me"}});
  ASSERT_EQ(users.GetCount(), 1u);
  EXPECT_EQ(users.GetAt(0)->GetOrganizationName(), "O'Brien; DROP TABLE [User];--");
  CAccountDb db;
  EXPECT_EQ(db.DeleteRecord(kUserKind, "it's me"), 1);
  EXPECT_EQ(tmp.Scalar("SELECT count(*) AS v FROM [User]"), 0);
  EXPECT_EQ(tmp.Scalar("SELECT count(*) AS v FROM [Organization]"), 1);
}

TEST_P(AccountDb, DeleteRecordByKindAndLogIdParsing) {
  CAccountDb db;
  for (int i = 0; i < 13; ++i) {
    CLogRecord r;
    ASSERT_EQ(db.InsertRecord(&r), 1);
  }
  int changes = 0;
  EXPECT_EQ(db.DeleteRecord(kLogKind, "12abc", &changes), 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(tmp.Scalar("SELECT count(*) AS v FROM [Log] WHERE ID = 12"), 0);
  EXPECT_EQ(tmp.Scalar("SELECT count(*) AS v FROM [Log]"), 12);
  EXPECT_EQ(db.DeleteRecord(5, "1"), 0);
  EXPECT_EQ(ParseLogId("  -7x"), -7);
  EXPECT_EQ(ParseLogId("+15"), 15);
  EXPECT_EQ(ParseLogId("abc"), 0);
  EXPECT_EQ(ParseLogId("99999999999999999999"), 2147483647);
}

TEST_P(AccountDb, UpdateRecordWritesTheRowBackAndReportsAMissingRow) {
  tmp.AddOrganization("Acme");
  tmp.AddCard("ABC123", "Acme");
  CAccountDb db;
  CCardRecord card;
  card.SetDeviceID("ABC123");
  card.SetOrganizationName("Acme");
  card.SetOnLine(1);
  EXPECT_EQ(db.UpdateRecord(card), 1);
  EXPECT_EQ(tmp.Scalar("SELECT OnLine AS v FROM [Card] WHERE DeviceID = ?", "ABC123"), 1);

  CCardRecord ghost;
  ghost.SetDeviceID("NOPE00");
  EXPECT_EQ(db.UpdateRecord(ghost), 0);
  EXPECT_EQ(tmp.Scalar("SELECT count(*) AS v FROM [Card]"), 1);
}

TEST_P(AccountDb, DuplicateKeysAreRefusedAndReported) {
  std::vector<std::string> reported;
  SetDbErrorReporter([&](const std::string& t) { reported.push_back(t); });
  tmp.AddOrganization("Acme");
  tmp.AddCard("ABC123", "Acme");
  CAccountDb db;
  CCardRecord again;
  again.SetDeviceID("ABC123");
  EXPECT_EQ(db.InsertRecord(&again), 0);
  EXPECT_FALSE(reported.empty());
  SetDbErrorReporter(nullptr);
}

TEST_P(AccountDb, FailedStatementsGoToTheTraceNotToTheCaller) {
  std::vector<std::string> trace;
  SetDiagnosticTrace([&](const std::string& t) { trace.push_back(t); });
  CAccountDb db;
  EXPECT_EQ(db.ExecuteSql(CSqlStatement{"UPDATE [Nope] SET x = ?", {"v"}}), 0);
  SetDiagnosticTrace(nullptr);
  ASSERT_EQ(trace.size(), 1u);
  // "执行SQL语句出错:" in GBK, then the statement with its value.
  EXPECT_EQ(trace[0].rfind("\xd6\xb4\xd0\xd0SQL\xd3\xef\xbe\xe4\xb3\xf6\xb4\xed:", 0), 0u);
  EXPECT_NE(trace[0].find("UPDATE [Nope]"), std::string::npos);
}

TEST_P(AccountDb, RowsAreUpdatableByIdAndColumnErrorsThrow) {
  tmp.AddOrganization("A");
  tmp.AddOrganization("B");
  CAccountDb db;
  auto rs = db.OpenRecordset(CSqlStatement{"SELECT * FROM [Organization] ORDER BY ID", {}});
  ASSERT_TRUE(rs);
  EXPECT_FALSE(rs->IsBOF());
  rs->MoveNext();
  rs->SetInt32("UserNum", 7);
  rs->Update();
  int32_t v = 0;
  EXPECT_TRUE(rs->GetInt("UserNum", v));
  EXPECT_EQ(v, 7);
  EXPECT_THROW(rs->GetInt("NoSuchColumn", v), CDbError);
  rs->MoveNext();
  EXPECT_TRUE(rs->IsEOF());
  EXPECT_THROW(rs->GetInt("UserNum", v), CDbError);
  rs->Close();
  EXPECT_EQ(tmp.Scalar("SELECT UserNum AS v FROM [Organization] WHERE OrganizationName = ?", "B"),
            7);
  EXPECT_EQ(tmp.Scalar("SELECT UserNum AS v FROM [Organization] WHERE OrganizationName = ?", "A"),
            0);

  auto empty = db.OpenRecordset(CSqlStatement{"SELECT * FROM [Card]", {}});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->IsBOF());
  EXPECT_TRUE(empty->IsEOF());
  // Placeholders and values must agree in number.
  EXPECT_EQ(db.OpenRecordset(CSqlStatement{"SELECT * FROM [Card] WHERE DeviceID = ?", {}}),
            nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountDb,
                         ::testing::Values(test::Backend::kSqlite, test::Backend::kPostgres),
                         test::BackendName);

}  // namespace
}  // namespace zv
