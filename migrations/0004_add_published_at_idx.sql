-- +migrate Up
-- +migrate StatementBegin
CREATE INDEX idx_videos_published_at ON videos(published_at);
CREATE INDEX idx_videos_status_id_modified_at ON videos(status_id, modified_at);
-- +migrate StatementEnd

-- +migrate Down
-- +migrate StatementBegin
DROP INDEX idx_videos_published_at;
DROP INDEX idx_videos_status_id_modified_at;
-- +migrate StatementEnd
