-- +migrate Up
ALTER TABLE videos ADD COLUMN remote_id text NOT NULL DEFAULT '';

-- +migrate Down
ALTER TABLE videos DROP COLUMN remote_id;
