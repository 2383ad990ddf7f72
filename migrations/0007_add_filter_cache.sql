-- +migrate Up
-- Results of the remote filters of the intake, per source, channel and video.
CREATE TABLE IF NOT EXISTS filter_cache (
    source TEXT NOT NULL,
    channel_youtube_id TEXT NOT NULL,
    video_youtube_id TEXT NOT NULL,
    status TEXT NOT NULL,
    failure_reason TEXT NOT NULL DEFAULT '',
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (source, channel_youtube_id, video_youtube_id)
);

CREATE INDEX IF NOT EXISTS idx_filter_cache_source_channel ON filter_cache(source, channel_youtube_id);

-- +migrate Down
DROP TABLE IF EXISTS filter_cache;
