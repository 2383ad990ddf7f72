-- +migrate Up
-- The queue picks filter on status and order on batch and id.
CREATE INDEX IF NOT EXISTS idx_videos_status_batch_id ON videos(status_id, batch_id, id);
CREATE INDEX IF NOT EXISTS idx_videos_status_id ON videos(status_id, id);

-- The channel poll's two ways in: due by last check, or forced.
CREATE INDEX IF NOT EXISTS idx_channels_poll_window ON channels(disabled, configured, last_checked_at);
CREATE INDEX IF NOT EXISTS idx_channels_force_check ON channels(disabled, configured, force_check);
CREATE INDEX IF NOT EXISTS idx_channels_created_at ON channels(created_at);

-- Active-batch lookups filter on status first.
DROP INDEX IF EXISTS idx_sync_batches_channel_status;
CREATE INDEX IF NOT EXISTS idx_sync_batches_status_channel_batch_number ON sync_batches(status, channel_id, batch_number);

-- The de-duplication lists a channel's claims by release time.
CREATE INDEX IF NOT EXISTS idx_zentri_claims_channel_release_time ON zentri_claims(channel_id, release_time DESC);

-- No query uses these any more.
DROP INDEX IF EXISTS idx_created_at;
DROP INDEX IF EXISTS idx_modified_at;
DROP INDEX IF EXISTS idx_videos_status_id_modified_at;

-- +migrate Down
CREATE INDEX IF NOT EXISTS idx_videos_status_id_modified_at ON videos(status_id, modified_at);
CREATE INDEX IF NOT EXISTS idx_modified_at ON videos(modified_at);
CREATE INDEX IF NOT EXISTS idx_created_at ON videos(created_at);
DROP INDEX IF EXISTS idx_zentri_claims_channel_release_time;
DROP INDEX IF EXISTS idx_sync_batches_status_channel_batch_number;
CREATE INDEX IF NOT EXISTS idx_sync_batches_channel_status ON sync_batches(channel_id, status);
DROP INDEX IF EXISTS idx_channels_created_at;
DROP INDEX IF EXISTS idx_channels_force_check;
DROP INDEX IF EXISTS idx_channels_poll_window;
DROP INDEX IF EXISTS idx_videos_status_id;
DROP INDEX IF EXISTS idx_videos_status_batch_id;
