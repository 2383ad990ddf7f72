// What the engine costs around the bytes it moves: 40 videos of 64 MiB
// each (a 60 MiB video stream and a 4 MiB audio stream, written by the fake
// yt-dlp), mirrored from an imported account by the whole engine, started
// as the desktop program starts it, to the real tus server (@tus/server
// with @tus/file-store on 127.0.0.1).
//
// The baseline, measured in the same run: the same work done by the same
// pieces called directly, at the same concurrency (5 metadata fetches, 3
// downloads and 3 uploads at a time, handing videos on through queues),
// with no engine, store or loops around them: the channel's listing, the
// downloader's metadata fetch and parse, its download, the files'
// checksums, our packer and the tus upload with the package's digest, then
// the files removed.
//
// The engine runs on the program's clock, so its deliberate pacing counts:
// a pause of 5 to 8 s before each download attempt (with 3 download slots,
// 40 videos spend some 85 s in it) and 2 s after each metadata fetch.
// With --clock-factor F every wait of the engine lasts F times less; that
// takes the pacing out, but also runs the upload progress ticker and the
// loops' idle back-offs F times as often, so it overstates the rest.
//
// Usage: pipeline_overhead [--clock-factor F] [folder, default: a new one under /tmp]
#include <fmt/format.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/broken_pipe_signal.h"
#include "base/chan.h"
#include "base/file.h"
#include "base/hash.h"
#include "base/log/logger.h"
#include "downloader/downloader.h"
#include "downloader/format_filter.h"
#include "e2e/engine_start.h"
#include "e2e/platform_peers.h"
#include "e2e/run_setup.h"
#include "e2e/scripted_channel.h"
#include "fakes/fake_ytdlp/fake_ytdlp.h"
#include "library/intake/tus_service.h"
#include "packer/checksum.h"
#include "packer/package.h"
#include "support/fast_clock.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMetadataWorkers = 5;
constexpr int kDownloadWorkers = 3;
constexpr int kUploadWorkers = 3;

// At namespace scope, so that a run that dies on the way still stops the
// tus server (a process of its own group) on its way out.
std::unique_ptr<e2e::PlatformPeers> gPeers;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "pipeline_overhead: %s\n", what.c_str());
  std::exit(1);
}

template <typename T>
T need(base::Result<T> result, std::string_view what) {
  if (!result) die(fmt::format("{}: {}", what, result.error().text()));
  return std::move(*result);
}

void need(const base::Status& status, std::string_view what) {
  if (!status) die(fmt::format("{}: {}", what, status.error().text()));
}

e2e::ChannelShape benchShape() {
  return {.videoBytes = 60 << 20,
          .audioBytes = 4 << 20,
          .withSkips = false,
          .videoCount = 28,
          .shortCount = 8,
          .streamCount = 4};
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void emptyFolder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
}

// One video as it goes through the direct pipeline.
struct Job {
  const e2e::ScriptedVideo* video = nullptr;
  std::string metadataFile;
  struct File {
    std::string path;  // relative to the downloads folder
    int64_t size = 0;
    std::string checksum;
  };
  std::vector<File> files;
};

class DirectPipeline {
 public:
  DirectPipeline(const e2e::RunFolders& folders, const e2e::PlatformPeers& peers,
                 const e2e::ScriptedChannel& channel, const fs::path& ytdlp)
      : folders_(folders),
        channel_(channel),
        tus_(peers.tusEndpoint()),
        downloader_(need(downloader::New(assets::NewBinary(ytdlp.string()), folders.downloads.string(),
                                         {downloader::WithFormatFilter(downloader::FormatFilter1080p),
                                          downloader::WithYouTubeWebHost(peers.youtube.webHost())}),
                         "downloader")) {}

  void run() {
    std::vector<std::jthread> workers;
    for (int i = 0; i < kMetadataWorkers; ++i) workers.emplace_back([this] { metadataWorker(); });
    for (int i = 0; i < kDownloadWorkers; ++i) workers.emplace_back([this] { downloadWorker(); });
    for (int i = 0; i < kUploadWorkers; ++i) workers.emplace_back([this] { uploadWorker(); });
    // The channel's three tabs listed, as the discovery lists them.
    for (const downloader::Playlist& tab :
         need(downloader_->GetAllPlaylists(ctx_, channelID(), 1000), "channel listing")) {
      for (const std::string& id : tab.Videos) {
        const e2e::ScriptedVideo* video = channel_.find(id);
        if (video == nullptr) die("listed an unknown video " + id);
        (void)queued_.send(Job{.video = video});
      }
    }
    queued_.close();
    workers.clear();
  }

 private:
  void metadataWorker() {
    while (auto job = queued_.recv()) {
      job->metadataFile = need(
          downloader_->GetMetadata(ctx_, job->video->youtubeID, {downloader::WithPathPrefix(channelID())}),
          "metadata");
      (void)need(downloader_->ParseMetadata(job->metadataFile), "metadata file");
      (void)fetched_.send(std::move(*job));
    }
    if (++metadataDone_ == kMetadataWorkers) fetched_.close();
  }

  void downloadWorker() {
    while (auto job = fetched_.recv()) {
      downloader::DownloadChannels run =
          downloader_->Download(ctx_, job->video->youtubeID, job->metadataFile,
                                {downloader::WithPathPrefix(channelID()), downloader::WithFormatRetry(true)});
      while (run.DownloadProgress().recv()) {
      }
      if (auto failure = run.Err().recv()) die("download: " + failure->text());
      for (const std::string& path : run.Result().Files()) job->files.push_back(checksummed(path));
      (void)downloaded_.send(std::move(*job));
    }
    if (++downloadsDone_ == kDownloadWorkers) downloaded_.close();
  }

  Job::File checksummed(const std::string& path) const {
    auto file = need(base::File::open(downloader_->WorkDirPath({path})), "open " + path);
    base::Hasher hasher(base::HashAlgorithm::kSha256);
    packer::Checksum sum = need(packer::CalculateChecksum(hasher, file), "checksum");
    return {path, sum.bytes, "sha256:" + sum.hex};
  }

  void uploadWorker() {
    library::TusService tus(tus_);
    while (auto job = downloaded_.recv()) {
      const std::string name = job->video->youtubeID + ".zip";
      const fs::path uploads = folders_.downloads / "uploads";
      auto package =
          need(packer::NewPackage(uploads, name, base::realClock(), {.checksum = true}), "package");
      package.SetAppVersion(e2e::programVersion());
      for (const Job::File& f : job->files) {
        need(package.PackFile(folders_.downloads / f.path, f.size, f.checksum), "pack");
      }
      packer::Checksum digest = need(package.CloseWithChecksum(), "package close");
      auto input = need(base::File::open(uploads / name), "open package");
      auto started =
          need(tus.NewUploader(channelID(), e2e::kSyncToken)
                   .Upload(ctx_, input, e2e::programVersion(), job->video->youtubeID, name, "", digest),
               "upload");
      while (auto event = started.stream->Events().recv()) {
        if (event->Type == async::EventType::kError) die("upload: " + event->Error->text());
      }
      std::error_code ec;
      fs::remove(uploads / name, ec);
      fs::remove_all(folders_.downloads / channelID() / job->video->youtubeID, ec);
    }
  }

  static std::string channelID() { return e2e::kChannelYoutubeID; }

  const e2e::RunFolders& folders_;
  const e2e::ScriptedChannel& channel_;
  const std::string tus_;
  const base::Context ctx_ = base::Context::background();
  std::shared_ptr<downloader::Downloader> downloader_;
  base::Chan<Job> queued_{0};
  base::Chan<Job> fetched_{0};
  base::Chan<Job> downloaded_{0};
  std::atomic<int> metadataDone_{0};
  std::atomic<int> downloadsDone_{0};
};

double engineRun(const e2e::RunFolders& folders, const e2e::PlatformPeers& peers,
                 const e2e::ScriptedChannel& channel, const fs::path& ytdlp, base::Clock& clock) {
  auto config = need(e2e::saveRunConfig(peers,
                                        [](desktopapp::Config& c) {
                                          c.ConcurrencyMode = "separate";
                                          c.DownloadsConcurrency = kDownloadWorkers;
                                          c.UploadsConcurrency = kUploadWorkers;
                                        }),
                     "settings");
  auto logger = need(e2e::programLogger(folders.appDir), "log");
  auto start = Clock::now();
  auto engine = need(e2e::RunningEngine::start(config, {.appDir = folders.appDir,
                                                        .ytdlp = ytdlp,
                                                        .youtubeWebHost = peers.youtube.webHost(),
                                                        .clock = &clock,
                                                        .logger = logger,
                                                        .appVersion = e2e::programVersion()}),
                     "engine");
  (void)need(engine->library().AddRemoteChannels(e2e::kSyncToken), "account import");
  bool settled = e2e::waitUntilSettled(*engine->database(), channel, std::chrono::minutes(20));
  double elapsed = seconds(Clock::now() - start);
  auto counts = e2e::describeCounts(e2e::statusCounts(*engine->database()));
  engine->shutdown();
  if (!settled) die("the engine did not finish: " + counts);
  if (counts != fmt::format("35: {}", channel.videos().size()))
    die("the engine did not upload all: " + counts);
  return elapsed;
}

size_t completeUploads(const fs::path& store) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(store, ec))
    n += entry.path().extension() == ".json" ? 1 : 0;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  base::ignoreBrokenPipeSignal();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  double factor = 1;
  std::optional<fs::path> given;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--clock-factor" && i + 1 < argc) {
      factor = std::atof(argv[++i]);
    } else {
      given = arg;
    }
  }
  fs::path root = given.value_or(fs::temp_directory_path() / fmt::format("pipeline_overhead-{}", ::getpid()));
  fs::create_directories(root);
  auto folders = need(e2e::RunFolders::under(root), "folders");
  gPeers = need(e2e::PlatformPeers::start(folders.tusStore), "peers");
  e2e::PlatformPeers& peers = *gPeers;
  e2e::ScriptedChannel channel(benchShape());
  channel.teach(peers);
  fakes::FakeYtDlp ytdlp(folders.ytdlp);
  channel.teach(ytdlp);

  std::printf(
      "%zu videos of %zu MiB, %d metadata / %d download / %d upload workers, engine clock factor %g\n",
      channel.videos().size(), (benchShape().videoBytes + benchShape().audioBytes) >> 20, kMetadataWorkers,
      kDownloadWorkers, kUploadWorkers, factor);
  // The engine first: the upload service lists what the tus server
  // received, and the engine would take the direct run's uploads for its
  // own.
  testing_support::FastClock clock(factor);
  double engine = engineRun(folders, peers, channel, ytdlp.executable(), clock);
  std::printf("whole engine:  %.2f s\n", engine);
  emptyFolder(folders.tusStore);
  emptyFolder(folders.downloads);
  fs::create_directories(folders.downloads / "uploads");

  auto start = Clock::now();
  DirectPipeline(folders, peers, channel, ytdlp.executable()).run();
  double direct = seconds(Clock::now() - start);
  if (completeUploads(folders.tusStore) != channel.videos().size()) die("the direct run missed uploads");
  std::printf("direct pieces: %.2f s\n", direct);
  emptyFolder(folders.tusStore);
  std::error_code ec;
  if (!given) fs::remove_all(root, ec);
  gPeers.reset();
  std::printf("ratio %.3f\n", engine / direct);
  return 0;
}
