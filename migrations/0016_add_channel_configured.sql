-- +migrate Up
ALTER TABLE channels ADD COLUMN configured INTEGER NOT NULL DEFAULT 0;

-- Channels already tied to a platform channel count as configured.
UPDATE channels SET configured = 1 WHERE claim_id <> '';

-- +migrate Down
-- The column stays: dropping it would forget which channels are configured.
