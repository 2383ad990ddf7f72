-- +migrate Up
-- Channels of a linked account that the account import did not add, and why.
CREATE TABLE IF NOT EXISTS skipped_channels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    youtube_id TEXT NOT NULL CHECK(youtube_id <> ''),
    channel_name TEXT NOT NULL DEFAULT '',
    claim_id TEXT NOT NULL DEFAULT '',
    access_token TEXT NOT NULL DEFAULT '',
    skip_reason TEXT NOT NULL CHECK(skip_reason IN ('youtube_deleted', 'zentri_abandoned')),
    last_checked_at TIMESTAMP,
    UNIQUE(youtube_id, access_token)
);

CREATE INDEX IF NOT EXISTS idx_skipped_channels_access_token ON skipped_channels(access_token);

-- +migrate Down
DROP INDEX IF EXISTS idx_skipped_channels_access_token;
DROP TABLE IF EXISTS skipped_channels;
