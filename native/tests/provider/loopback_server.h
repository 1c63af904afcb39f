/*
 * Gives tests a real socket peer whose answer bytes they control. The constructor binds a free
 * port and starts one thread, which accepts a connection, reads one request up to its
 * Content-Length, stores it and sends the handler's reply. Connections are served strictly in
 * turn, so one held open blocks the next until its client leaves or the server is destroyed. The
 * test's thread meanwhile reads the connection count and copies of the stored requests; a mutex
 * guards the list, atomics the counter and the stop flag.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the provider tests: records every
// request (method, target, headers, body) and answers with what the test's
// handler gives back, possibly holding the connection open afterwards.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zantor::testing {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Names match without regard to case and the first match wins. An absent header gives nullopt,
  // which differs from a header with an empty value.
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (lower(key) == lower(name)) return value;
    }
    return std::nullopt;
  }
  static std::string lower(std::string s) {
    // tolower is undefined for negative values, hence the step through unsigned char.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
};

struct Reply {
  std::string raw;        // bytes written as they are
  bool holdOpen = false;  // keep the connection open after writing (stalled or silent server)
};

// extraHeaders must consist of whole lines ending in \r\n, because the blank line that closes the
// head follows directly.
inline Reply httpReply(int status, const std::string& body, const std::string& extraHeaders = "") {
  return {"HTTP/1.1 " + std::to_string(status) + " Test\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body,
          false};
}

class LoopbackServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    addr.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
      ::close(fd_);
      throw std::runtime_error("bind/listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when fd_ and port_ are set. The socket already listens, so a client that
    // connects at once waits in the backlog.
    thread_ = std::thread([this] { serve(); });
  }

  // The thread is joined before fd_ is closed, as serve still polls that descriptor. It sees stop_
  // within about 50 ms, unless the handler itself blocks.
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Counts accepted connections, including those that never sent a full request.
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      ++connections_;
      handle(client);
      ::close(client);
    }
  }

  // Reads until the client closes, the server stops or the wanted byte count is there.
  bool readMore(int client, std::string& buffer) {
    while (!stop_) {
      pollfd p{client, POLLIN, 0};
      int r = ::poll(&p, 1, 50);
      if (r == 0) continue;
      if (r < 0) return false;
      char chunk[8192];
      ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }

  void handle(int client) {
    std::string buffer;
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!readMore(client, buffer)) return;
    }
    RecordedRequest request;
    std::string head = buffer.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    std::size_t sp1 = requestLine.find(' ');
    std::size_t sp2 = requestLine.rfind(' ');
    request.method = requestLine.substr(0, sp1);
    // The target lies between the first and the last space: in "POST /x HTTP/1.1" these are at 4
    // and 7, which gives substr(5, 2), "/x".
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t contentLength = 0;
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      std::size_t end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(pos, end - pos);
      std::size_t colon = line.find(':');
      std::string key = line.substr(0, colon);
      std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (RecordedRequest::lower(key) == "content-length") contentLength = std::stoul(value);
      request.headers.emplace_back(key, value);
      pos = end + 2;
    }
    // Body bytes that arrived together with the head are kept, and only the rest is read. If the
    // client leaves early, the short body is recorded as it is.
    std::string body = buffer.substr(headEnd + 4);
    while (body.size() < contentLength) {
      if (!readMore(client, body)) break;
    }
    request.body = body;
    {
      // Stored before the reply goes out, so a client that has its answer finds the request in
      // requests().
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    Reply reply = handler_(request);
    std::size_t sent = 0;
    while (sent < reply.raw.size()) {
      // Without MSG_NOSIGNAL a client that hung up would raise SIGPIPE and end the whole test
      // process.
      ssize_t n = ::send(client, reply.raw.data() + sent, reply.raw.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
    if (reply.holdOpen) {
      std::string ignored;
      while (readMore(client, ignored)) ignored.clear();
    }
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace zantor::testing
