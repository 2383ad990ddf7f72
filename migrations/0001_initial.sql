-- +migrate Up
CREATE TABLE video_status (
    id INTEGER PRIMARY KEY,
    name TEXT UNIQUE NOT NULL
);

INSERT INTO video_status (id, name) VALUES
    (5, 'queued'),
    (10, 'retrieving_metadata'),
    (13, 'metadata_failed'),
    (15, 'metadata_retrieved'),
    (20, 'downloading'),
    (23, 'download_failed'),
    (25, 'downloaded'),
    (30, 'uploading'),
    (33, 'upload_failed'),
    (35, 'uploaded'),
    (99, 'rejected');

CREATE TABLE channels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at timestamp NOT NULL DEFAULT CURRENT_TIMESTAMP,
    title text NOT NULL UNIQUE CHECK(title <> ''),
    claim_id text NOT NULL DEFAULT '',
    youtube_id text NOT NULL UNIQUE CHECK(youtube_id <> ''),
    access_token text NOT NULL DEFAULT '',
    last_checked_at timestamp,
    force_check boolean NOT NULL DEFAULT false
);

CREATE TABLE videos (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at timestamp NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at timestamp,
    retrieved_at timestamp,
    tab text NOT NULL DEFAULT '',
    published_at timestamp,
    modified_at timestamp,
    status_id INTEGER NOT NULL REFERENCES video_status(id),
    progress_percentage FLOAT,
    failure_reason text NOT NULL DEFAULT '',
    channel_id INTEGER NOT NULL,
    youtube_id text NOT NULL UNIQUE CHECK(youtube_id <> ''),
    title text NOT NULL DEFAULT '',
    metadata text NOT NULL DEFAULT '',
    FOREIGN KEY(channel_id) REFERENCES channels(id)
);

CREATE TABLE files (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at timestamp NOT NULL DEFAULT CURRENT_TIMESTAMP,
    video_id INTEGER NOT NULL,
    path text NOT NULL DEFAULT '',
    size bigint NOT NULL DEFAULT 0,
    checksum text DEFAULT '',
    FOREIGN KEY(video_id) REFERENCES videos(id),
    UNIQUE(video_id, path)
);

CREATE INDEX idx_modified_at ON videos(modified_at);
CREATE INDEX idx_created_at ON videos(created_at);
CREATE INDEX idx_video_id ON videos(youtube_id);

-- +migrate Down
DROP INDEX IF EXISTS idx_created_at;
DROP INDEX IF EXISTS idx_modified_at;
DROP INDEX IF EXISTS idx_video_id;
DROP TABLE IF EXISTS files;
DROP TABLE IF EXISTS videos;
DROP TABLE IF EXISTS channels;
DROP TABLE IF EXISTS video_status;
