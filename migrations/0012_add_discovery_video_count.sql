-- +migrate Up
ALTER TABLE channels ADD COLUMN discovery_video_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE channels ADD COLUMN discovery_cycle_start_batch INTEGER NOT NULL DEFAULT 0;

-- +migrate Down
ALTER TABLE channels DROP COLUMN discovery_cycle_start_batch;
ALTER TABLE channels DROP COLUMN discovery_video_count;
