-- +migrate Up
-- The batches in which the intake queues a channel's discovered videos.
CREATE TABLE IF NOT EXISTS sync_batches (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    channel_id INTEGER NOT NULL,
    batch_number INTEGER NOT NULL DEFAULT 1,
    total_videos INTEGER NOT NULL DEFAULT 0,
    metadata_completed INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'active',
    created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY(channel_id) REFERENCES channels(id) ON DELETE CASCADE,
    UNIQUE(channel_id, batch_number)
);

CREATE INDEX IF NOT EXISTS idx_sync_batches_channel_status ON sync_batches(channel_id, status);

ALTER TABLE videos ADD COLUMN batch_id INTEGER REFERENCES sync_batches(id);

CREATE INDEX IF NOT EXISTS idx_videos_batch_id ON videos(batch_id);

-- +migrate Down
DROP INDEX IF EXISTS idx_videos_batch_id;
ALTER TABLE videos DROP COLUMN batch_id;
DROP INDEX IF EXISTS idx_sync_batches_channel_status;
DROP TABLE IF EXISTS sync_batches;
