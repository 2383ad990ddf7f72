-- +migrate Up
ALTER TABLE videos ADD COLUMN retry_count INTEGER NOT NULL DEFAULT 0;

-- +migrate Down
-- The column stays: dropping it would lose the retry counts of every video.
