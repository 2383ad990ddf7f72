-- +migrate Up
ALTER TABLE channels ADD COLUMN sync_tabs TEXT NOT NULL DEFAULT 'all';

-- +migrate Down
-- The column stays: dropping it would lose every channel's tab choice.
