#include "vclient/uploads.h"

#include <gtest/gtest.h>

namespace vclient {
namespace {

using apitypes::Upload;

Upload make(int32_t id, std::string channel, apitypes::UploadStatus status) {
  return {.ID = id, .Status = std::move(status), .ChannelID = std::move(channel), .VideoID = "v"};
}

std::vector<int32_t> ids(const std::vector<Upload>& uploads) {
  std::vector<int32_t> out;
  for (const Upload& u : uploads) out.push_back(u.ID);
  return out;
}

TEST(UploadsTest, queriesKeepReplyOrder) {
  Uploads uploads({make(1, "A", apitypes::UploadStatusCreated), make(2, "B", apitypes::UploadStatusProcessed),
                   make(3, "A", apitypes::UploadStatusProcessed),
                   make(4, "a", apitypes::UploadStatus("unheard-of"))});
  EXPECT_EQ(uploads.GetChannelIDs(), (std::vector<std::string>{"A", "B", "a"}));
  EXPECT_EQ(ids(uploads.FilterByChannel("A")), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(ids(uploads.FilterByStatus(apitypes::UploadStatusProcessed)), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(ids(uploads.FilterByStatus(apitypes::UploadStatus("unheard-of"))), (std::vector<int32_t>{4}));
  EXPECT_TRUE(uploads.FilterByChannel("C").empty());
  EXPECT_TRUE(Uploads().GetChannelIDs().empty());
}

TEST(UploadsTest, statusesAreListedInWorkflowOrder) {
  std::vector<std::string> texts;
  for (const auto& status : apitypes::kUploadStatusesInWorkflowOrder) texts.push_back(status.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"created", "receiving", "received", "synchronizing",
                                             "synchronized", "processed", "terminated", "resync"}));
}

}  // namespace
}  // namespace vclient
