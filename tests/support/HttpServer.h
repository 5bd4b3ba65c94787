// A small HTTP/1.1 server on 127.0.0.1 for tests: an ephemeral port, one thread, replies
// scripted per path (plain replies, redirects, error statuses, a server that stalls, one that
// closes the connection half-way through the body, one that drips its body byte by byte). Every
// connection is closed after its reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

class TestHttpServer {
 public:
  struct Reply {
    enum class Mode { Complete, Stall, CloseMidBody, Drip };
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    Mode mode = Mode::Complete;
    bool announceLength = true;  // send Content-Length
    int dripMs = 0;              // Drip: the pause before each byte of the body
  };
  static Reply Text(std::string body);
  static Reply Redirect(const std::string& location, int status = 302);
  static Reply Status(int status);
  static Reply Stalling();
  // Announces the whole body, sends half of it and closes the connection.
  static Reply CutOff(std::string body);
  // Sends the head at once, then the body one byte after each pause of `pauseMs`, until the
  // client gives up (or the server stops).
  static Reply Dripping(std::string body, int pauseMs);

  struct Request {
    std::string method;
    std::string target;
  };

  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // GET of `target` answers `reply`; HEAD answers its status and headers (and stalls with it).
  void Route(const std::string& target, Reply reply);
  // HEAD of `target` answers `reply` instead.
  void RouteHead(const std::string& target, Reply reply);

  std::uint16_t Port() const { return port_; }
  std::string HostPort() const;
  std::string Url(const std::string& target) const;

  std::vector<Request> Requests() const;
  int Count(const std::string& method, const std::string& target) const;

 private:
  void Serve();
  void Handle(int client);
  bool WaitReadable(int fd) const;  // false when the server stops

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> get_;
  std::map<std::string, Reply> head_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace testing_support
