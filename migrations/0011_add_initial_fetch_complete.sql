-- +migrate Up
ALTER TABLE channels ADD COLUMN initial_fetch_complete INTEGER NOT NULL DEFAULT 0;

-- +migrate Down
ALTER TABLE channels DROP COLUMN initial_fetch_complete;
