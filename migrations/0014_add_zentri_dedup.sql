-- +migrate Up
-- The platform claims of a channel, kept for de-duplication.
CREATE TABLE IF NOT EXISTS zentri_claims (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
    claim_id TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    duration INTEGER NOT NULL DEFAULT 0,
    release_time INTEGER NOT NULL DEFAULT 0,
    permanent_url TEXT NOT NULL DEFAULT '',
    thumbnail_url TEXT NOT NULL DEFAULT '',
    fetched_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX IF NOT EXISTS idx_zentri_claims_channel_id ON zentri_claims(channel_id);

ALTER TABLE channels ADD COLUMN dedup_enabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE channels ADD COLUMN dedup_fetched_at TIMESTAMP;
ALTER TABLE channels ADD COLUMN dedup_review_required INTEGER NOT NULL DEFAULT 0;
ALTER TABLE channels ADD COLUMN dedup_auto_paused INTEGER NOT NULL DEFAULT 0;
ALTER TABLE videos ADD COLUMN dedup_override INTEGER NOT NULL DEFAULT 0;

-- +migrate Down
-- The dedup columns of channels and videos stay.
DROP INDEX IF EXISTS idx_zentri_claims_channel_id;
DROP TABLE IF EXISTS zentri_claims;
