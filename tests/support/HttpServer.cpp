/*
 * Serves scripted HTTP replies on a loopback port from one background thread, one connection at a
 * time. The constructor binds port 0 so the kernel picks a free port, reads it back with
 * getsockname, and starts Serve. Serve waits on the listener and the wake pipe, accepts, hands
 * each client to Handle and then closes it. Route and RouteHead fill the GET and HEAD tables under
 * mutex_, and Handle logs each request and copies its Reply under the same lock, so tests may add
 * routes while the thread runs. The destructor writes one byte to the wake pipe, which makes every
 * WaitReadable return false and ends the thread.
 */
#include "support/HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace testing_support {
namespace {

// Gives the phrase for the status line; any status not listed gets "Status", so 418 produces
// "HTTP/1.1 418 Status".
std::string Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// send may write only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE.
void SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away; nothing to do about it
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

TestHttpServer::Reply TestHttpServer::Text(std::string body) {
  Reply reply;
  reply.body = std::move(body);
  return reply;
}

// No body, so with announceLength left on the reply carries "Content-Length: 0".
TestHttpServer::Reply TestHttpServer::Redirect(const std::string& location, int status) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", location);
  return reply;
}

// The body is the reason phrase, so Status(404) serves "Not Found".
TestHttpServer::Reply TestHttpServer::Status(int status) {
  Reply reply;
  reply.status = status;
  reply.body = Reason(status);
  return reply;
}

TestHttpServer::Reply TestHttpServer::Stalling() {
  Reply reply;
  reply.mode = Reply::Mode::Stall;
  return reply;
}

TestHttpServer::Reply TestHttpServer::CutOff(std::string body) {
  Reply reply;
  reply.body = std::move(body);
  reply.mode = Reply::Mode::CloseMidBody;
  return reply;
}

TestHttpServer::Reply TestHttpServer::Dripping(std::string body, int pauseMs) {
  Reply reply;
  reply.body = std::move(body);
  reply.mode = Reply::Mode::Drip;
  reply.dripMs = pauseMs;
  return reply;
}

// The wake pipe exists before the thread starts, and the thread starts last, after listener_ and
// port_ are set, since Serve reads them.
TestHttpServer::TestHttpServer() {
  if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      ::listen(listener_, 16))
    throw std::runtime_error("cannot listen on 127.0.0.1");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

// The byte is never read, so the pipe stays readable. join comes before the closes so Handle is no
// longer using any descriptor when they go.
TestHttpServer::~TestHttpServer() {
  const char stop = 'x';
  [[maybe_unused]] const ssize_t written = ::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void TestHttpServer::Route(const std::string& target, Reply reply) {
  std::lock_guard lock(mutex_);
  get_[target] = std::move(reply);
}

void TestHttpServer::RouteHead(const std::string& target, Reply reply) {
  std::lock_guard lock(mutex_);
  head_[target] = std::move(reply);
}

std::string TestHttpServer::HostPort() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string TestHttpServer::Url(const std::string& target) const {
  return "http://" + HostPort() + target;
}

std::vector<TestHttpServer::Request> TestHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int TestHttpServer::Count(const std::string& method, const std::string& target) const {
  int count = 0;
  for (const Request& request : Requests())
    if (request.method == method && request.target == target) ++count;
  return count;
}

// The wake pipe is checked before `fd`, so a stop wins even when data is also waiting. A failed
// poll is simply retried.
bool TestHttpServer::WaitReadable(int fd) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return false;
    if (fds[0].revents) return true;
  }
}

// Clients are handled one after another, so a Stall or Drip reply holds back every later
// connection until it ends.
void TestHttpServer::Serve() {
  while (WaitReadable(listener_)) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Handle(client);
    ::close(client);
  }
}

// Reads only up to the blank line that ends the headers; any request body is left unread. The
// request line "GET /a HTTP/1.1" yields method "GET" and target "/a".
void TestHttpServer::Handle(int client) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!WaitReadable(client)) return;
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  Request request;
  std::istringstream line(head.substr(0, head.find("\r\n")));
  line >> request.method >> request.target;

  // An unrouted target gets 404 with body "Not Found". HEAD uses the HEAD table only when it has
  // the target; otherwise it takes the GET reply, whose body is dropped further down.
  Reply reply = Status(404);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    const auto& routes = request.method == "HEAD" && head_.count(request.target) ? head_ : get_;
    if (const auto it = routes.find(request.target); it != routes.end()) reply = it->second;
  }
  // Incoming bytes are read and thrown away so the loop notices when the client closes.
  if (reply.mode == Reply::Mode::Stall) {
    // Nothing is sent until the client gives up (or the server stops).
    while (WaitReadable(client))
      if (::recv(client, buffer, sizeof buffer, 0) <= 0) return;
    return;
  }

  std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) +
                         "\r\nConnection: close\r\n";
  for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
  // With announceLength off there is no Content-Length, and the body ends only when the connection
  // is shut down.
  if (reply.announceLength)
    response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  response += "\r\n";
  // Before each byte, poll waits up to dripMs. A readable client means data or end of stream, and
  // a recv of zero or less ends the reply. HEAD skips this branch and gets the head only.
  if (reply.mode == Reply::Mode::Drip && request.method != "HEAD") {
    SendAll(client, response);
    for (char byte : reply.body) {
      pollfd fds[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int ready = ::poll(fds, 2, reply.dripMs);
      if (ready < 0) continue;
      if (fds[1].revents) return;  // the server stops
      if (fds[0].revents && ::recv(client, buffer, sizeof buffer, 0) <= 0) return;  // gone
      if (::send(client, &byte, 1, MSG_NOSIGNAL) != 1) return;
    }
    ::shutdown(client, SHUT_WR);
    return;
  }
  if (request.method != "HEAD") {
    // Content-Length still announces the full size, but only half, rounded down, is sent: a
    // 10-byte body sends 5 bytes, a 1-byte body none.
    if (reply.mode == Reply::Mode::CloseMidBody)
      response += reply.body.substr(0, reply.body.size() / 2);
    else
      response += reply.body;
  }
  SendAll(client, response);
  ::shutdown(client, SHUT_WR);
}

}  // namespace testing_support
