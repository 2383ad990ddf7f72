-- +migrate Up
ALTER TABLE videos ADD COLUMN app_version text NOT NULL DEFAULT '';

-- +migrate Down
ALTER TABLE videos DROP COLUMN app_version;
