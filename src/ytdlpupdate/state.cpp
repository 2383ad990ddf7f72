/*
 * Turns an update state into the text that GetStatus puts in its snapshot; a value outside the
 * enum also comes out as "error".
 */
#include "ytdlpupdate/state.h"

namespace ytdlpupdate {

std::string_view stateName(State state) {
  switch (state) {
    case State::idle:
      return "idle";
    case State::checking:
      return "checking";
    case State::available:
      return "available";
    case State::downloading:
      return "downloading";
    case State::ready:
      return "ready";
    case State::upToDate:
      return "up_to_date";
    case State::error:
      return "error";
  }
  return "error";
}

}  // namespace ytdlpupdate
