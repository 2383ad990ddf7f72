-- +migrate Up
ALTER TABLE channels ADD COLUMN disabled boolean NOT NULL DEFAULT false;

-- +migrate Down
ALTER TABLE channels DROP COLUMN disabled;
