-- +migrate Up
-- Skipped videos keep why (skip_kind) and when to look again, apart from
-- the failure statuses, so they do not cycle through retries.
ALTER TABLE videos ADD COLUMN skip_kind TEXT NOT NULL DEFAULT '';
ALTER TABLE videos ADD COLUMN skip_next_check_at TIMESTAMP;

CREATE INDEX IF NOT EXISTS idx_videos_skip_recheck ON videos(status_id, skip_next_check_at);

-- +migrate Down
DROP INDEX IF EXISTS idx_videos_skip_recheck;
ALTER TABLE videos DROP COLUMN skip_next_check_at;
ALTER TABLE videos DROP COLUMN skip_kind;
