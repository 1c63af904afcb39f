// A provider on 127.0.0.1 for the window tests: answers every request with one JSON body and
// keeps what it was sent. Loopback only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zantor::test {

// One thread accepts and answers one connection at a time; requests() may be called from the
// test's thread meanwhile, so the list is guarded by the mutex.
class FakeProvider {
 public:
  explicit FakeProvider(std::string answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    // The address was bound with port 0, so the system chose a free port, which is read back here
    // for url().
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The shutdown ends the blocked accept() with an error, on which serve() returns; without it
  // join() would wait for ever.
  ~FakeProvider() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/extract"; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[65536];
      // npos stands for a length not yet known, so reading goes on until the blank line after the
      // headers has come.
      std::size_t wanted = std::string::npos;
      while (request.size() < wanted) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
        const auto head = request.find("\r\n\r\n");
        if (head != std::string::npos && wanted == std::string::npos) {
          std::string lower = request.substr(0, head);
          std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
          const auto at = lower.find("content-length:");
          // With the blank line at offset 100 and a content-length of 20 the request is complete
          // at 124 bytes; without that header it ends with the headers.
          wanted = head + 4 + (at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15)));
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stored before the reply is sent, so a client that has its answer finds its request in
        // the list.
        requests_.push_back(request);
      }
      const std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(answer_.size()) +
          "\r\nConnection: close\r\n\r\n" + answer_;
      ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }
  std::string answer_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace zantor::test
