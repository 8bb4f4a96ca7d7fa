-- 青禾 V2 本地 SQLite V1。不得保存 Pi 消息正文、provider key、云 refresh token 明文或卡密。
PRAGMA foreign_keys = ON;
PRAGMA journal_mode = WAL;

CREATE TABLE schema_migrations (
  version INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  checksum TEXT NOT NULL,
  applied_at INTEGER NOT NULL
);

CREATE TABLE app_settings (
  key TEXT PRIMARY KEY,
  value_json TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE secret_references (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('cloud_refresh', 'local_proxy', 'update_key_ref')),
  os_store_key TEXT NOT NULL UNIQUE,
  account_scope TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE projects (
  id TEXT PRIMARY KEY,
  canonical_path TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  last_opened_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE project_trust_decisions (
  project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
  decision TEXT NOT NULL CHECK (decision IN ('trusted', 'untrusted', 'ask')),
  path_digest TEXT NOT NULL,
  decided_at INTEGER NOT NULL
);

CREATE TABLE pi_installations (
  id TEXT PRIMARY KEY,
  mode TEXT NOT NULL CHECK (mode IN ('managed', 'system')),
  executable_path TEXT NOT NULL,
  source TEXT NOT NULL,
  version TEXT,
  digest TEXT,
  status TEXT NOT NULL CHECK (
    status IN ('candidate', 'active', 'last_known_good', 'unverified', 'blocked', 'missing')
  ),
  discovered_at INTEGER NOT NULL,
  verified_at INTEGER,
  UNIQUE (executable_path)
);

CREATE INDEX idx_pi_install_status ON pi_installations (mode, status);

CREATE TABLE pi_profiles (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('shared', 'isolated', 'capability_temporary')),
  agent_dir TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER
);

CREATE TABLE pi_compatibility_results (
  id TEXT PRIMARY KEY,
  installation_id TEXT NOT NULL REFERENCES pi_installations(id) ON DELETE CASCADE,
  version TEXT NOT NULL,
  platform TEXT NOT NULL,
  result TEXT NOT NULL CHECK (result IN ('verified', 'unverified', 'failed', 'blocked')),
  fixture_revision TEXT NOT NULL,
  details_json TEXT NOT NULL,
  tested_at INTEGER NOT NULL,
  UNIQUE (installation_id, fixture_revision, platform)
);

CREATE TABLE workspaces (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  pi_installation_id TEXT REFERENCES pi_installations(id),
  pi_profile_id TEXT REFERENCES pi_profiles(id),
  session_path TEXT,
  process_epoch TEXT,
  state TEXT NOT NULL CHECK (
    state IN ('stopped', 'starting', 'ready', 'running', 'recovering', 'failed')
  ),
  last_sequence INTEGER NOT NULL DEFAULT 0 CHECK (last_sequence >= 0),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE INDEX idx_workspace_project ON workspaces (project_id, updated_at DESC);

CREATE TABLE session_index (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  pi_profile_id TEXT NOT NULL REFERENCES pi_profiles(id),
  session_path TEXT NOT NULL UNIQUE,
  session_name TEXT,
  first_seen_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL,
  last_entry_id TEXT,
  stats_json TEXT NOT NULL
);

CREATE INDEX idx_session_project ON session_index (project_id, last_seen_at DESC);

CREATE TABLE session_cursors (
  session_id TEXT PRIMARY KEY REFERENCES session_index(id) ON DELETE CASCADE,
  last_entry_id TEXT,
  file_size INTEGER NOT NULL DEFAULT 0,
  file_mtime INTEGER,
  updated_at INTEGER NOT NULL
);

CREATE TABLE catalog_revisions_cache (
  revision_id TEXT PRIMARY KEY,
  etag TEXT NOT NULL,
  published_at INTEGER NOT NULL,
  cached_at INTEGER NOT NULL,
  expires_at INTEGER,
  source TEXT NOT NULL CHECK (source IN ('cloud', 'bundled'))
);

CREATE TABLE plugin_cache (
  revision_id TEXT NOT NULL REFERENCES catalog_revisions_cache(revision_id) ON DELETE CASCADE,
  plugin_id TEXT NOT NULL,
  canonical_name TEXT NOT NULL,
  title_zh_cn TEXT NOT NULL,
  one_line_zh_cn TEXT NOT NULL,
  resource_types_json TEXT NOT NULL,
  latest_version TEXT NOT NULL,
  risk_level TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  search_text TEXT NOT NULL,
  PRIMARY KEY (revision_id, plugin_id)
) WITHOUT ROWID;

CREATE INDEX idx_plugin_cache_name ON plugin_cache (revision_id, canonical_name);

CREATE VIRTUAL TABLE plugin_cache_fts USING fts5(
  revision_id UNINDEXED,
  plugin_id UNINDEXED,
  title_zh_cn,
  canonical_name,
  search_text,
  tokenize = 'unicode61'
);

CREATE TABLE ranking_cache (
  revision_id TEXT NOT NULL REFERENCES catalog_revisions_cache(revision_id) ON DELETE CASCADE,
  ranking_key TEXT NOT NULL,
  "window" TEXT NOT NULL,
  position INTEGER NOT NULL,
  plugin_id TEXT NOT NULL,
  score REAL NOT NULL,
  explanation_zh_cn TEXT NOT NULL,
  PRIMARY KEY (revision_id, ranking_key, "window", position)
) WITHOUT ROWID;

CREATE TABLE plugin_installation_projection (
  profile_id TEXT NOT NULL REFERENCES pi_profiles(id) ON DELETE CASCADE,
  source TEXT NOT NULL,
  plugin_id TEXT,
  installed_ref TEXT NOT NULL,
  digest TEXT,
  scope TEXT NOT NULL CHECK (scope IN ('user', 'project')),
  resources_json TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('installed', 'disabled', 'missing', 'unknown', 'revoked')),
  last_reconciled_at INTEGER NOT NULL,
  PRIMARY KEY (profile_id, source)
) WITHOUT ROWID;

CREATE TABLE operations (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  idempotency_key TEXT,
  state TEXT NOT NULL CHECK (
    state IN ('queued', 'running', 'waiting_user', 'succeeded', 'failed', 'cancelled', 'interrupted')
  ),
  owner_key TEXT NOT NULL,
  last_sequence INTEGER NOT NULL DEFAULT 0,
  error_code TEXT,
  result_json TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  finished_at INTEGER,
  UNIQUE (kind, idempotency_key)
);

CREATE INDEX idx_operation_active ON operations (state, updated_at);

CREATE TABLE operation_journal (
  operation_id TEXT NOT NULL REFERENCES operations(id) ON DELETE CASCADE,
  sequence INTEGER NOT NULL CHECK (sequence > 0),
  event_id TEXT NOT NULL UNIQUE,
  event_type TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  payload_digest TEXT NOT NULL,
  occurred_at INTEGER NOT NULL,
  PRIMARY KEY (operation_id, sequence)
) WITHOUT ROWID;

CREATE TABLE local_executions (
  id TEXT PRIMARY KEY,
  cloud_execution_id TEXT UNIQUE,
  capability_id TEXT NOT NULL,
  capability_version TEXT NOT NULL,
  manifest_digest TEXT NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id),
  pi_profile_id TEXT NOT NULL REFERENCES pi_profiles(id),
  state TEXT NOT NULL CHECK (
    state IN (
      'preflighting', 'ready', 'starting', 'running', 'waiting_user', 'finalizing',
      'succeeded', 'failed', 'cancel_requested', 'cancelled', 'interrupted',
      'pending_reconciliation'
    )
  ),
  input_digest TEXT NOT NULL,
  resolved_permission_digest TEXT NOT NULL,
  last_local_sequence INTEGER NOT NULL DEFAULT 0,
  financial_state TEXT NOT NULL CHECK (
    financial_state IN ('none', 'reserved', 'settled', 'released', 'pending_reconciliation')
  ),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  finished_at INTEGER
);

CREATE INDEX idx_local_execution_state ON local_executions (state, updated_at);

CREATE TABLE local_execution_steps (
  id TEXT PRIMARY KEY,
  execution_id TEXT NOT NULL REFERENCES local_executions(id) ON DELETE CASCADE,
  step_key TEXT NOT NULL,
  step_type TEXT NOT NULL,
  state TEXT NOT NULL,
  attempt INTEGER NOT NULL DEFAULT 0,
  pi_session_path TEXT,
  result_digest TEXT,
  started_at INTEGER,
  finished_at INTEGER,
  UNIQUE (execution_id, step_key)
);

CREATE TABLE local_execution_events (
  event_id TEXT PRIMARY KEY,
  execution_id TEXT NOT NULL REFERENCES local_executions(id) ON DELETE CASCADE,
  local_sequence INTEGER NOT NULL CHECK (local_sequence > 0),
  event_type TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  payload_digest TEXT NOT NULL,
  cloud_server_sequence INTEGER,
  sync_state TEXT NOT NULL CHECK (sync_state IN ('local', 'pending', 'acked', 'rejected')),
  occurred_at INTEGER NOT NULL,
  UNIQUE (execution_id, local_sequence)
);

CREATE INDEX idx_execution_event_sync ON local_execution_events (sync_state, occurred_at);

CREATE TABLE local_artifacts (
  id TEXT PRIMARY KEY,
  execution_id TEXT NOT NULL REFERENCES local_executions(id) ON DELETE CASCADE,
  step_id TEXT REFERENCES local_execution_steps(id),
  relative_path TEXT NOT NULL,
  media_type TEXT NOT NULL,
  size_bytes INTEGER NOT NULL CHECK (size_bytes >= 0),
  sha256 TEXT NOT NULL,
  cloud_artifact_id TEXT,
  created_at INTEGER NOT NULL,
  UNIQUE (execution_id, relative_path, sha256)
);

CREATE TABLE pending_cloud_operations (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (
    kind IN ('execution_events', 'telemetry', 'artifact_complete', 'account_delete')
  ),
  dedupe_key TEXT NOT NULL UNIQUE,
  request_json TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('pending', 'sending', 'succeeded', 'dead')),
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_at INTEGER NOT NULL,
  last_error_code TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE INDEX idx_pending_cloud ON pending_cloud_operations (state, next_attempt_at);
-- 自有简体中文文案随应用发布，不允许云端或本地数据库覆盖安全文案。
