-- W22/W23: only Zuvo session/workspace projection metadata and official Pi references.
-- Pi remains the sole owner of session entries, messages, and tool state.
ALTER TABLE session_index ADD COLUMN parent_session_id TEXT
  REFERENCES session_index(id) ON DELETE SET NULL;
ALTER TABLE session_index ADD COLUMN parent_entry_id TEXT;
ALTER TABLE session_index ADD COLUMN archived_at INTEGER;

CREATE INDEX idx_session_project_activity
  ON session_index (project_id, archived_at, last_seen_at DESC, id DESC);
CREATE INDEX idx_session_parent_activity
  ON session_index (parent_session_id, last_seen_at DESC, id DESC);
CREATE INDEX idx_workspace_latest_activity
  ON workspaces (project_id, updated_at DESC, id DESC);
