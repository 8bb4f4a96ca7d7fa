// The schema is stored format: a database made by one build must open in the
// next. These tests read the created schema back through SQLite's own
// introspection and hold it against the expected tables, columns, keys and indexes.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "store_test_support.hpp"
#include "zuvo/local_store/local_store.hpp"

namespace zuvo::local_store {
namespace {

using testing::describe;
using testing::exec;
using testing::open_store;
using testing::TempDir;

using Rows = std::vector<std::string>;

// Each row of `sql` (with ?1 bound to `parameter` when given) as its columns joined by " ".
Rows query(Connection& connection, std::string_view sql,
           std::optional<std::string> parameter = {}) {
  // Only non-empty cells are kept. NULLs and empty texts are dropped, so an absent flag such as
  // 'nn' leaves no gap in the joined line.
  Rows rows;
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement.ok()) << describe(statement) << " in: " << sql;
  if (!statement.ok()) return rows;
  if (parameter) {
    EXPECT_TRUE(statement->bind_text(1, *parameter).ok());
  }
  // Steps until the statement is done. On an error it returns the rows read so far, with the
  // failure already recorded.
  while (true) {
    auto row = statement->step();
    EXPECT_TRUE(row.ok()) << describe(row);
    if (!row.ok() || !*row) return rows;
    std::string line;
    for (int column = 0;; ++column) {
      // Every cell is tried first as optional text and then as an optional integer. When neither
      // read succeeds, the column index is taken to be past the end of the row.
      auto text = statement->optional_text(column);
      auto number = statement->optional_int64(column);
      std::string cell;
      if (text.ok()) {
        cell = text->value_or("");
      } else if (number.ok()) {
        // Integer cells such as a COUNT(*) result or a pk number are written with std::to_string.
        cell = number->has_value() ? std::to_string(**number) : "";
      } else {
        break;  // past the last column
      }
      // Empty cells are skipped rather than joined, so 'name TEXT' and 'name TEXT nn' differ only
      // by the flag.
      if (!cell.empty()) line += (line.empty() ? "" : " ") + cell;
    }
    rows.push_back(line);
  }
}

// Each test gets a new store in its own temporary directory, already migrated by open_store.
class Schema : public ::testing::Test {
 protected:
  TempDir dir_;
  LocalStore store_ = open_store(dir_.path() / "zuvo-local.sqlite3");
  Connection& db() { return store_.connection(); }
};

// "name TYPE [nn] [pkN] [default V]" per column, in table order.
const std::map<std::string, Rows> kColumns = {
    {"schema_migrations",
     {"version INTEGER pk1", "name TEXT nn", "checksum TEXT nn", "applied_at INTEGER nn"}},
    {"app_settings", {"key TEXT pk1", "value_json TEXT nn", "updated_at INTEGER nn"}},
    {"secret_references",
     {"id TEXT pk1", "kind TEXT nn", "os_store_key TEXT nn", "account_scope TEXT",
      "created_at INTEGER nn", "updated_at INTEGER nn"}},
    {"projects",
     {"id TEXT pk1", "canonical_path TEXT nn", "display_name TEXT nn", "last_opened_at INTEGER",
      "created_at INTEGER nn", "updated_at INTEGER nn"}},
    {"project_trust_decisions",
     {"project_id TEXT pk1", "decision TEXT nn", "path_digest TEXT nn", "decided_at INTEGER nn"}},
    {"pi_installations",
     {"id TEXT pk1", "mode TEXT nn", "executable_path TEXT nn", "source TEXT nn", "version TEXT",
      "digest TEXT", "status TEXT nn", "discovered_at INTEGER nn", "verified_at INTEGER"}},
    {"pi_profiles",
     {"id TEXT pk1", "kind TEXT nn", "agent_dir TEXT nn", "display_name TEXT nn",
      "created_at INTEGER nn", "last_used_at INTEGER"}},
    {"pi_compatibility_results",
     {"id TEXT pk1", "installation_id TEXT nn", "version TEXT nn", "platform TEXT nn",
      "result TEXT nn", "fixture_revision TEXT nn", "details_json TEXT nn",
      "tested_at INTEGER nn"}},
    {"workspaces",
     {"id TEXT pk1", "project_id TEXT nn", "pi_installation_id TEXT", "pi_profile_id TEXT",
      "session_path TEXT", "process_epoch TEXT", "state TEXT nn",
      "last_sequence INTEGER nn default 0", "created_at INTEGER nn", "updated_at INTEGER nn"}},
    {"session_index",
     {"id TEXT pk1", "project_id TEXT nn", "pi_profile_id TEXT nn", "session_path TEXT nn",
      "session_name TEXT", "first_seen_at INTEGER nn", "last_seen_at INTEGER nn",
      "last_entry_id TEXT", "stats_json TEXT nn", "parent_session_id TEXT", "parent_entry_id TEXT",
      "archived_at INTEGER"}},
    {"session_cursors",
     {"session_id TEXT pk1", "last_entry_id TEXT", "file_size INTEGER nn default 0",
      "file_mtime INTEGER", "updated_at INTEGER nn"}},
    {"catalog_revisions_cache",
     {"revision_id TEXT pk1", "etag TEXT nn", "published_at INTEGER nn", "cached_at INTEGER nn",
      "expires_at INTEGER", "source TEXT nn"}},
    {"plugin_cache",
     {"revision_id TEXT nn pk1", "plugin_id TEXT nn pk2", "canonical_name TEXT nn",
      "title_zh_cn TEXT nn", "one_line_zh_cn TEXT nn", "resource_types_json TEXT nn",
      "latest_version TEXT nn", "risk_level TEXT nn", "payload_json TEXT nn",
      "search_text TEXT nn"}},
    {"ranking_cache",
     {"revision_id TEXT nn pk1", "ranking_key TEXT nn pk2", "window TEXT nn pk3",
      "position INTEGER nn pk4", "plugin_id TEXT nn", "score REAL nn",
      "explanation_zh_cn TEXT nn"}},
    {"plugin_installation_projection",
     {"profile_id TEXT nn pk1", "source TEXT nn pk2", "plugin_id TEXT", "installed_ref TEXT nn",
      "digest TEXT", "scope TEXT nn", "resources_json TEXT nn", "status TEXT nn",
      "last_reconciled_at INTEGER nn"}},
    {"operations",
     {"id TEXT pk1", "kind TEXT nn", "idempotency_key TEXT", "state TEXT nn", "owner_key TEXT nn",
      "last_sequence INTEGER nn default 0", "error_code TEXT", "result_json TEXT",
      "created_at INTEGER nn", "updated_at INTEGER nn", "finished_at INTEGER"}},
    {"operation_journal",
     {"operation_id TEXT nn pk1", "sequence INTEGER nn pk2", "event_id TEXT nn",
      "event_type TEXT nn", "payload_json TEXT nn", "payload_digest TEXT nn",
      "occurred_at INTEGER nn"}},
    {"local_executions",
     {"id TEXT pk1", "cloud_execution_id TEXT", "capability_id TEXT nn",
      "capability_version TEXT nn", "manifest_digest TEXT nn", "project_id TEXT nn",
      "pi_profile_id TEXT nn", "state TEXT nn", "input_digest TEXT nn",
      "resolved_permission_digest TEXT nn", "last_local_sequence INTEGER nn default 0",
      "financial_state TEXT nn", "created_at INTEGER nn", "updated_at INTEGER nn",
      "finished_at INTEGER"}},
    {"local_execution_steps",
     {"id TEXT pk1", "execution_id TEXT nn", "step_key TEXT nn", "step_type TEXT nn",
      "state TEXT nn", "attempt INTEGER nn default 0", "pi_session_path TEXT", "result_digest TEXT",
      "started_at INTEGER", "finished_at INTEGER"}},
    {"local_execution_events",
     {"event_id TEXT pk1", "execution_id TEXT nn", "local_sequence INTEGER nn",
      "event_type TEXT nn", "payload_json TEXT nn", "payload_digest TEXT nn",
      "cloud_server_sequence INTEGER", "sync_state TEXT nn", "occurred_at INTEGER nn"}},
    {"local_artifacts",
     {"id TEXT pk1", "execution_id TEXT nn", "step_id TEXT", "relative_path TEXT nn",
      "media_type TEXT nn", "size_bytes INTEGER nn", "sha256 TEXT nn", "cloud_artifact_id TEXT",
      "created_at INTEGER nn"}},
    {"pending_cloud_operations",
     {"id TEXT pk1", "kind TEXT nn", "dedupe_key TEXT nn", "request_json TEXT nn", "state TEXT nn",
      "attempts INTEGER nn default 0", "next_attempt_at INTEGER nn", "last_error_code TEXT",
      "created_at INTEGER nn", "updated_at INTEGER nn"}},
};

TEST_F(Schema, HoldsExactlyTheExpectedTablesAndColumns) {
  Rows expected_tables;
  // kColumns is a std::map, so its keys come out sorted. The full-text table and its shadow tables
  // are appended afterwards, which is why the whole list is sorted again.
  for (const auto& [table, columns] : kColumns) expected_tables.push_back(table);
  // plugin_cache_fts is an FTS5 virtual table. The module keeps its data in these five shadow
  // tables, which appear as ordinary tables in sqlite_schema.
  for (const char* fts :
       {"plugin_cache_fts", "plugin_cache_fts_config", "plugin_cache_fts_content",
        "plugin_cache_fts_data", "plugin_cache_fts_docsize", "plugin_cache_fts_idx"}) {
    expected_tables.push_back(fts);
  }
  std::sort(expected_tables.begin(), expected_tables.end());
  EXPECT_EQ(query(db(), "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
            expected_tables);

  for (const auto& [table, columns] : kColumns) {
    SCOPED_TRACE(table);
    // Each column becomes one row in the kColumns format, for example 'last_sequence INTEGER nn
    // default 0'. The pk number is the column's position in the primary key, so ranking_cache runs
    // from pk1 to pk4.
    EXPECT_EQ(query(db(),
                    "SELECT name, type, CASE WHEN \"notnull\" THEN 'nn' END, "
                    "CASE WHEN pk > 0 THEN 'pk' || pk END, "
                    "CASE WHEN dflt_value IS NOT NULL THEN 'default ' || dflt_value END "
                    "FROM pragma_table_xinfo(?1) ORDER BY cid",
                    table),
              columns);
  }
}

TEST_F(Schema, FullTextTableUsesFts5WithUnicode61AndItsOwnContent) {
  // The stored CREATE statement is searched as text: fts5 with the unicode61 tokenizer and no
  // content= option. That option would make the index read another table's rows instead of keeping
  // its own copy.
  const Rows sql = query(db(), "SELECT sql FROM sqlite_schema WHERE name = 'plugin_cache_fts'");
  // Exactly one row is expected: the virtual table's own CREATE statement.
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_NE(sql[0].find("USING fts5("), std::string::npos);
  EXPECT_NE(sql[0].find("tokenize = 'unicode61'"), std::string::npos);
  EXPECT_EQ(sql[0].find("content="), std::string::npos);
  // hidden = 0 leaves out the module's hidden columns, so only the five declared columns remain,
  // in declaration order.
  EXPECT_EQ(query(db(),
                  "SELECT name FROM pragma_table_xinfo('plugin_cache_fts') "
                  "WHERE hidden = 0 ORDER BY cid"),
            (Rows{"revision_id", "plugin_id", "title_zh_cn", "canonical_name", "search_text"}));
  // The two identifiers are stored but not indexed: a search for them finds nothing.
  exec(db(), "INSERT INTO plugin_cache_fts VALUES ('rev', 'plug', '标题', 'name', 'hello world')");
  // MATCH on the table name searches every indexed column, so 'hello' is found through
  // search_text.
  EXPECT_EQ(
      query(db(), "SELECT plugin_id FROM plugin_cache_fts WHERE plugin_cache_fts MATCH 'hello'"),
      Rows{"plug"});
  EXPECT_TRUE(
      query(db(), "SELECT plugin_id FROM plugin_cache_fts WHERE plugin_cache_fts MATCH 'rev'")
          .empty());
}

// The check is a text search of each CREATE statement for WITHOUT ROWID, so the four listed tables
// are exactly the ones declared with it.
TEST_F(Schema, FourTablesHaveNoRowid) {
  // The full-text module's own shadow tables are left out: they are its business.
  EXPECT_EQ(query(db(),
                  "SELECT name FROM sqlite_schema WHERE type = 'table' "
                  "AND name NOT LIKE 'plugin_cache_fts%' AND sql LIKE '%WITHOUT ROWID%' "
                  "ORDER BY name"),
            (Rows{"operation_journal", "plugin_cache", "plugin_installation_projection",
                  "ranking_cache"}));
}

TEST_F(Schema, IndexesAndUniqueConstraintsCoverTheExpectedColumns) {
  // "table index-kind column[ desc]..." for every index, primary keys left out.
  const Rows expected = {
      "local_artifacts unique execution_id relative_path sha256",
      "local_execution_events idx_execution_event_sync sync_state occurred_at",
      "local_execution_events unique execution_id local_sequence",
      "local_execution_steps unique execution_id step_key",
      "local_executions idx_local_execution_state state updated_at",
      "local_executions unique cloud_execution_id",
      "operation_journal unique event_id",
      "operations idx_operation_active state updated_at",
      "operations unique kind idempotency_key",
      "pending_cloud_operations idx_pending_cloud state next_attempt_at",
      "pending_cloud_operations unique dedupe_key",
      "pi_compatibility_results unique installation_id fixture_revision platform",
      "pi_installations idx_pi_install_status mode status",
      "pi_installations unique executable_path",
      "pi_profiles unique agent_dir",
      "plugin_cache idx_plugin_cache_name revision_id canonical_name",
      "projects unique canonical_path",
      "secret_references unique os_store_key",
      "session_index idx_session_parent_activity parent_session_id last_seen_at desc id desc",
      "session_index idx_session_project project_id last_seen_at desc",
      "session_index idx_session_project_activity project_id archived_at last_seen_at desc id desc",
      "session_index unique session_path",
      "workspaces idx_workspace_latest_activity project_id updated_at desc id desc",
      "workspaces idx_workspace_project project_id updated_at desc",
  };
  Rows actual;
  for (const auto& [table, columns] : kColumns) {
    // Only the tables in kColumns are asked for their indexes, so the full-text module's internal
    // indexes never appear.
    for (const std::string& index :
         query(db(), "SELECT name || ' ' || origin || ' ' || \"unique\" FROM pragma_index_list(?1)",
               table)) {
      // Each index_list row reads 'name origin unique'. The name ends at the first space, and the
      // origin lies between it and the last space. origin is 'pk' for a primary key, 'u' for a
      // UNIQUE constraint and 'c' for CREATE INDEX.
      const std::string name = index.substr(0, index.find(' '));
      const std::string origin = index.substr(name.size() + 1, index.rfind(' ') - name.size() - 1);
      if (origin == "pk") continue;
      // Indexes behind UNIQUE constraints get generated sqlite_autoindex names, so they are
      // written as 'unique'. That keeps the expected lines free of those names, while created
      // indexes keep their own names.
      std::string line = table + " " + (origin == "u" ? "unique" : name);
      // key true keeps only the indexed columns and drops the rowid or key columns SQLite appends.
      // 'desc' marks descending columns, and the NULL for ascending ones is dropped by query.
      for (const std::string& column : query(db(),
                                             "SELECT name, CASE WHEN \"desc\" THEN 'desc' END FROM "
                                             "pragma_index_xinfo(?1) WHERE key ORDER BY seqno",
                                             name)) {
        line += " " + column;
      }
      actual.push_back(line);
    }
  }
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);
}

TEST_F(Schema, ForeignKeysPointWhereExpected) {
  const Rows expected = {
      "local_artifacts execution_id local_executions id CASCADE",
      "local_artifacts step_id local_execution_steps id NO ACTION",
      "local_execution_events execution_id local_executions id CASCADE",
      "local_execution_steps execution_id local_executions id CASCADE",
      "local_executions pi_profile_id pi_profiles id NO ACTION",
      "local_executions project_id projects id NO ACTION",
      "operation_journal operation_id operations id CASCADE",
      "pi_compatibility_results installation_id pi_installations id CASCADE",
      "plugin_cache revision_id catalog_revisions_cache revision_id CASCADE",
      "plugin_installation_projection profile_id pi_profiles id CASCADE",
      "project_trust_decisions project_id projects id CASCADE",
      "ranking_cache revision_id catalog_revisions_cache revision_id CASCADE",
      "session_cursors session_id session_index id CASCADE",
      "session_index parent_session_id session_index id SET NULL",
      "session_index pi_profile_id pi_profiles id NO ACTION",
      "session_index project_id projects id CASCADE",
      "workspaces pi_installation_id pi_installations id NO ACTION",
      "workspaces pi_profile_id pi_profiles id NO ACTION",
      "workspaces project_id projects id CASCADE",
  };
  Rows actual;
  for (const auto& [table, columns] : kColumns) {
    // Each foreign_key_list row becomes 'from table to on_delete'. A key over several columns
    // would give one line per column.
    for (const std::string& key : query(
             db(), "SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list(?1)",
             table)) {
      actual.push_back(table + " " + key);
    }
  }
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);
}

class SchemaRows : public Schema {
 protected:
  // Two projects and one profile serve as parents for the child rows the tests insert. Foreign
  // keys are on for this connection, so children without parents would be refused.
  void SetUp() override {
    exec(db(),
         "INSERT INTO projects VALUES ('p1', '/a', 'a', NULL, 1, 1), ('p2', '/b', 'b', NULL, 1, 1);"
         "INSERT INTO pi_profiles VALUES ('prof', 'shared', '/agent', 'shared', 1, NULL);");
  }
};

TEST_F(SchemaRows, DeletingAProjectCascadesAndUnlinksChildSessions) {
  exec(db(),
       "INSERT INTO project_trust_decisions VALUES ('p1', 'trusted', 'sha256:x', 1);"
       "INSERT INTO workspaces (id, project_id, state, created_at, updated_at) "
       "  VALUES ('w1', 'p1', 'stopped', 1, 1);"
       "INSERT INTO session_index (id, project_id, pi_profile_id, session_path, first_seen_at, "
       "  last_seen_at, stats_json) VALUES ('s1', 'p1', 'prof', '/s1', 1, 1, '{}');"
       "INSERT INTO session_index (id, project_id, pi_profile_id, session_path, first_seen_at, "
       "  last_seen_at, stats_json, parent_session_id) "
       "  VALUES ('s2', 'p2', 'prof', '/s2', 1, 1, '{}', 's1');"
       "INSERT INTO session_cursors (session_id, updated_at) VALUES ('s1', 1);");
  // Deleting p1 cascades to its trust decision, its workspace and session s1, and through s1 to
  // s1's cursor. s2 belongs to p2 and stays, but its parent link to s1 is set to NULL.
  exec(db(), "DELETE FROM projects WHERE id = 'p1'");
  EXPECT_EQ(query(db(), "SELECT COUNT(*) FROM project_trust_decisions"), Rows{"0"});
  EXPECT_EQ(query(db(), "SELECT COUNT(*) FROM workspaces"), Rows{"0"});
  EXPECT_EQ(query(db(), "SELECT COUNT(*) FROM session_cursors"), Rows{"0"});
  // query drops the NULL parent, so a row reading just "s2" shows the link was cleared.
  EXPECT_EQ(query(db(), "SELECT id, parent_session_id FROM session_index"), Rows{"s2"});
}

TEST_F(SchemaRows, AProjectWithLocalExecutionsCannotBeDeleted) {
  exec(db(),
       "INSERT INTO local_executions (id, capability_id, capability_version, manifest_digest, "
       "  project_id, pi_profile_id, state, input_digest, resolved_permission_digest, "
       "  financial_state, created_at, updated_at) "
       "  VALUES ('e1', 'c', '1', 'd', 'p1', 'prof', 'ready', 'i', 'r', 'none', 1, 1)");
  // local_executions refers to projects with NO ACTION, so deleting a project that still has an
  // execution fails instead of cascading.
  auto deleted = db().execute_batch("DELETE FROM projects WHERE id = 'p1'");
  ASSERT_FALSE(deleted.ok());
  // SQLite describes this as a FOREIGN KEY constraint failure. Matching that text separates it
  // from other errors the delete could give.
  EXPECT_NE(deleted.error().describe().find("FOREIGN KEY"), std::string::npos) << deleted.error();
}

TEST_F(SchemaRows, CheckConstraintsRefuseValuesOutsideTheirRange) {
  // An operation and an execution are created first, so the journal, event and artifact cases
  // below have parents and can fail only on their CHECKs.
  exec(db(),
       "INSERT INTO operations (id, kind, state, owner_key, created_at, updated_at) "
       "  VALUES ('o1', 'k', 'queued', 'owner', 1, 1);"
       "INSERT INTO local_executions (id, capability_id, capability_version, manifest_digest, "
       "  project_id, pi_profile_id, state, input_digest, resolved_permission_digest, "
       "  financial_state, created_at, updated_at) "
       "  VALUES ('e1', 'c', '1', 'd', 'p1', 'prof', 'ready', 'i', 'r', 'none', 1, 1)");
  struct Case {
    const char* name;
    const char* sql;
    bool accepted;
  };
  // Most ranges are tested at the edge: last_sequence and size_bytes accept 0 and refuse -1, while
  // journal and event sequences refuse 0 and so start at 1. 'Stopped' fails where 'stopped' is
  // allowed, so state values must match the exact case.
  const Case cases[] = {
      {"trust decision outside the three",
       "INSERT INTO project_trust_decisions VALUES ('p1', 'maybe', 'sha256:x', 1)", false},
      {"trust decision ask", "INSERT INTO project_trust_decisions VALUES ('p2', 'ask', 'd', 0)",
       true},
      {"secret kind", "INSERT INTO secret_references VALUES ('r', 'password', 'k', NULL, 1, 1)",
       false},
      {"workspace state",
       "INSERT INTO workspaces (id, project_id, state, created_at, updated_at) "
       "VALUES ('w', 'p1', 'Stopped', 1, 1)",
       false},
      {"workspace last_sequence below 0",
       "INSERT INTO workspaces (id, project_id, state, last_sequence, created_at, updated_at) "
       "VALUES ('w', 'p1', 'stopped', -1, 1, 1)",
       false},
      {"workspace last_sequence 0",
       "INSERT INTO workspaces (id, project_id, state, last_sequence, created_at, updated_at) "
       "VALUES ('w0', 'p1', 'stopped', 0, 1, 1)",
       true},
      {"journal sequence 0",
       "INSERT INTO operation_journal VALUES ('o1', 0, 'ev0', 't', '{}', 'd', 1)", false},
      {"journal sequence 1",
       "INSERT INTO operation_journal VALUES ('o1', 1, 'ev1', 't', '{}', 'd', 1)", true},
      {"execution event sequence 0",
       "INSERT INTO local_execution_events (event_id, execution_id, local_sequence, event_type, "
       "payload_json, payload_digest, sync_state, occurred_at) "
       "VALUES ('x0', 'e1', 0, 't', '{}', 'd', 'local', 1)",
       false},
      {"execution event sequence -1",
       "INSERT INTO local_execution_events (event_id, execution_id, local_sequence, event_type, "
       "payload_json, payload_digest, sync_state, occurred_at) "
       "VALUES ('x1', 'e1', -1, 't', '{}', 'd', 'local', 1)",
       false},
      {"artifact size below 0",
       "INSERT INTO local_artifacts (id, execution_id, relative_path, media_type, size_bytes, "
       "sha256, created_at) VALUES ('a', 'e1', 'f', 'text/plain', -1, 'h', 1)",
       false},
      {"artifact size 0",
       "INSERT INTO local_artifacts (id, execution_id, relative_path, media_type, size_bytes, "
       "sha256, created_at) VALUES ('a0', 'e1', 'f', 'text/plain', 0, 'h', 1)",
       true},
  };
  // The cases run in order on one database, so an accepted row stays for the cases after it. Each
  // accepted case therefore uses a fresh id.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inserted = db().execute_batch(c.sql);
    EXPECT_EQ(inserted.ok(), c.accepted) << describe(inserted);
    // A refused case must fail on its CHECK, not on another constraint such as a duplicate key or
    // a missing parent.
    if (!c.accepted && !inserted.ok()) {
      EXPECT_NE(inserted.error().describe().find("CHECK constraint failed"), std::string::npos)
          << inserted.error();
    }
  }
}

}  // namespace
}  // namespace zuvo::local_store
