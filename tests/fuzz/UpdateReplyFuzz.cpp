// The update server's reply to the version request (any bytes: it comes from the network).
#include <string>

#include "FuzzSupport.h"
#include "platform/support/Text.h"
#include "update/NetUrlJK.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const auto reply = varnel::TNetUrlJK::ParseUpdateReply(body);
  // A reply the parser refuses is an answer, not a finding; only a parsed reply is checked.
  if (!reply) return 0;
  const std::string& version = reply->version;
  const std::string& address = reply->downloadPath;
  fuzz::Check(!version.empty() && version == support::Trim(version),
              "the version is empty or untrimmed");
  fuzz::Check(address == support::Trim(address), "the address is untrimmed");
  // Each value must appear as it stands somewhere in the body, so the parser may trim what was
  // sent but never yield text the reply does not contain.
  fuzz::Check(body.find(version) != std::string::npos && body.find(address) != std::string::npos,
              "a value that is not in the reply");
  return 0;
}
