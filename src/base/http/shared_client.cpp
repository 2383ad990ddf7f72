#include "base/http/shared_client.h"

namespace http {

Client& sharedClient() {
  // Never destroyed: clients may still be used while static objects of
  // other files are torn down at exit.
  static Client* client = new Client();
  return *client;
}

}  // namespace http
