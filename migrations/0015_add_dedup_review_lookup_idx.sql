-- +migrate Up
-- Serves the per-channel review lists of held duplicates.
CREATE INDEX IF NOT EXISTS idx_videos_dedup_review_lookup ON videos(channel_id, status_id, skip_kind, updated_at);

-- +migrate Down
DROP INDEX IF EXISTS idx_videos_dedup_review_lookup;
