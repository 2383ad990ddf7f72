/*
 * Turns Atom bytes into a Channel with a push parser: feed and finish both go through Impl::parse,
 * which drives expat, and expat calls back into start, end and onText. Those handlers share a
 * depth counter and at most one open field, whose text is collected until its element closes and
 * commit stores it. The first failure is kept and stops the parser, and the closing of the root
 * stops it too. Pieces may be cut anywhere, and finish comes last because it moves the channel
 * out.
 */
#include "youtube/feed_decoder.h"

#include <expat.h>
#include <fmt/format.h>

#include <climits>
#include <optional>
#include <string>

namespace youtube {

namespace {

std::string_view localName(const XML_Char* name) {
  std::string_view qualified(name);
  // Cuts at the last colon, so "yt:videoId" gives "videoId" and "title" stays as it is.
  size_t colon = qualified.rfind(':');
  return colon == qualified.npos ? qualified : qualified.substr(colon + 1);
}

// Which field of the records an element's direct text goes to.
enum class Field { none, feedTitle, id, title, description, published, updated, channelId };

Field entryField(std::string_view name) {
  if (name == "videoId") return Field::id;
  if (name == "title") return Field::title;
  if (name == "description") return Field::description;
  if (name == "published") return Field::published;
  if (name == "updated") return Field::updated;
  if (name == "channelId") return Field::channelId;
  return Field::none;
}

}  // namespace

struct FeedDecoder::Impl {
  Impl() : parser(XML_ParserCreate(nullptr)) {
    if (parser == nullptr) {
      error = base::Error("out of memory creating the XML parser");
      return;
    }
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Impl::onStart, &Impl::onEnd);
    XML_SetCharacterDataHandler(parser, &Impl::onText);
  }
  ~Impl() {
    if (parser != nullptr) XML_ParserFree(parser);
  }

  base::Status parse(std::string_view bytes, bool last) {
    if (error) return base::fail(*error);
    if (rootClosed) return base::ok();
    // The body runs at least once, since finish passes no bytes but must still tell expat that the
    // document has ended. XML_Parse takes an int length, so longer input goes in pieces of at most
    // INT_MAX bytes, and only the last of them may be final.
    do {
      size_t piece = std::min<size_t>(bytes.size(), INT_MAX);
      bool final = last && piece == bytes.size();
      if (XML_Parse(parser, bytes.data(), static_cast<int>(piece), final) == XML_STATUS_ERROR) {
        // A handler that stopped the parser has recorded its own reason.
        if (!error && !rootClosed) error = syntaxError();
        break;
      }
      bytes.remove_prefix(piece);
    } while (!bytes.empty());
    if (error) return base::fail(*error);
    return base::ok();
  }

  base::Error syntaxError() const {
    return base::Error(fmt::format("XML syntax error on line {}: {}", XML_GetCurrentLineNumber(parser),
                                   XML_ErrorString(XML_GetErrorCode(parser))));
  }

  void stop(base::Error why) {
    // Expat may still deliver an end event after a stop, so only the first reason is kept. For
    // <rss/>, start records the error and end may still run, yet parse returns that error.
    if (!error) error = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }

  void start(std::string_view name, const XML_Char** attributes) {
    ++depth;
    if (depth == 1) {
      if (name != "feed")
        return stop(base::Error(fmt::format("expected element <feed> but have <{}>", name)));
      channel.XMLName = name;
      return;
    }
    // The depth was already counted above, so the matching end calls stay balanced.
    if (field != Field::none) return;  // nested inside a text element: skipped
    if (depth == 2) {
      if (name == "title") begin(Field::feedTitle);
      if (name == "entry") {
        channel.Videos.emplace_back();
        inEntry = true;
      }
      return;
    }
    if (depth == 3 && inEntry) {
      if (name == "link") return readLink(attributes);
      begin(entryField(name));
    }
  }

  void end() {
    // For <title>A<b>x</b>C</title> in an entry, the field opens at depth 3; </b> closes at 4 and
    // commits nothing, </title> commits "AC".
    if (field != Field::none && depth == fieldDepth) commit();
    if (depth == 2) inEntry = false;
    if (depth == 1) {
      rootClosed = true;
      // Stopping makes XML_Parse report an error status; parse sees rootClosed and does not treat
      // it as a syntax error.
      XML_StopParser(parser, XML_FALSE);
    }
    // Comes last because the checks above need the depth of the element being closed.
    --depth;
  }

  void begin(Field which) {
    if (which == Field::none) return;
    field = which;
    fieldDepth = depth;
    text.clear();
  }

  void commit() {
    Field which = field;
    // Cleared before any return, or start would skip every later element.
    field = Field::none;
    if (which == Field::feedTitle) {
      channel.Title = std::move(text);
      return;
    }
    // There is an entry to fill, because start opens these fields only after an "entry" has added
    // its Video. A repeated element overwrites the earlier value.
    Video& video = channel.Videos.back();
    switch (which) {
      case Field::id:
        video.ID = std::move(text);
        break;
      case Field::title:
        video.Title = std::move(text);
        break;
      case Field::description:
        video.Description = std::move(text);
        break;
      case Field::channelId:
        video.ChannelID = std::move(text);
        break;
      case Field::published:
        readTime(video.PublishedAt);
        break;
      case Field::updated:
        readTime(video.UpdatedAt);
        break;
      case Field::none:
      case Field::feedTitle:
        break;
    }
  }

  void readTime(base::TimePoint& target) {
    base::Result<base::ZonedTime> parsed = base::parseRfc3339(text);
    // One unreadable time fails the whole feed, not just its entry.
    if (!parsed) return stop(parsed.error());
    target = parsed->instant;
  }

  void readLink(const XML_Char** attributes) {
    // Expat passes names and values alternately, ended by a null pointer, hence the step of two.
    // With several links in an entry, the last href stays.
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      if (localName(a[0]) == "href") channel.Videos.back().Link.Href = a[1];
    }
  }

  static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Impl*>(self)->start(localName(name), attributes);
  }
  static void onEnd(void* self, const XML_Char*) { static_cast<Impl*>(self)->end(); }
  static void onText(void* self, const XML_Char* data, int length) {
    Impl* impl = static_cast<Impl*>(self);
    // Expat may split one text over several calls, so the pieces are appended; the depth test
    // leaves out text of nested elements.
    if (impl->field != Field::none && impl->depth == impl->fieldDepth) impl->text.append(data, length);
  }

  XML_Parser parser;
  std::optional<base::Error> error;
  Channel channel;
  int depth = 0;
  bool inEntry = false;
  bool rootClosed = false;
  Field field = Field::none;
  int fieldDepth = 0;
  std::string text;
};

FeedDecoder::FeedDecoder() : impl_(std::make_unique<Impl>()) {}
FeedDecoder::~FeedDecoder() = default;

base::Status FeedDecoder::feed(std::string_view bytes) { return impl_->parse(bytes, false); }

base::Result<Channel> FeedDecoder::finish() {
  // The empty final piece turns a document that ends before its root closes into an error.
  if (auto parsed = impl_->parse({}, true); !parsed) return std::unexpected(parsed.error());
  return std::move(impl_->channel);
}

base::Result<Channel> decodeFeed(std::string_view document) {
  FeedDecoder decoder;
  if (auto fed = decoder.feed(document); !fed) return std::unexpected(fed.error());
  return decoder.finish();
}

}  // namespace youtube
