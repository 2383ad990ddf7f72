-- +migrate Up
-- The statistics group and filter videos by updated_at and status; without
-- these they scan the whole table.
CREATE INDEX IF NOT EXISTS idx_videos_updated_at ON videos(updated_at);
CREATE INDEX IF NOT EXISTS idx_videos_status_updated ON videos(status_id, updated_at);

-- +migrate Down
DROP INDEX IF EXISTS idx_videos_status_updated;
DROP INDEX IF EXISTS idx_videos_updated_at;
