// The update server's reply to the version request (any bytes: it comes from the network).
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/support/Text.h"
#include "update/NetUrlJK.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> list{"kept"};
  const bool found = varnel::TNetUrlJK::ParseUpdateReply(list, body);
  if (!found) {
    fuzz::Check(list.size() == 1, "a reply without a version changed the list");
    return 0;
  }
  fuzz::Check(list.size() == 3, "a reply with a version gave other than two values");
  const std::string& version = list[1];
  const std::string& address = list[2];
  fuzz::Check(!version.empty() && version == support::Trim(version),
              "the version is empty or untrimmed");
  fuzz::Check(address == support::Trim(address), "the address is untrimmed");
  fuzz::Check(body.find(version) != std::string::npos && body.find(address) != std::string::npos,
              "a value that is not in the reply");
  return 0;
}
