// Provider requests through the dispatcher's own threads: a quick request is answered
// while slow ones still wait, and closing ends the slow ones instead of waiting for them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "bridge/dispatcher.h"
#include "loopback_server.h"

namespace zantor {
namespace {

using testing::httpReply;
using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::Reply;

HandlerTable providerTable() {
  HandlerTable t;
  t.parse_provider_request = parse_provider_request;
  t.post_desktop_provider_request = post_desktop_provider_request;
  t.cancel_requests = cancel_provider_requests;
  t.request_epoch = provider_cancel_epoch;
  return t;
}

Json providerArgs(const std::string& url) {
  return Json{{"request", {{"endpointUrl", url}, {"timeoutMs", std::uint64_t{300000}}, {"payload", Json::object()}}}};
}

struct Answer {
  std::shared_ptr<std::promise<std::string>> promise = std::make_shared<std::promise<std::string>>();
  std::shared_future<std::string> future = promise->get_future().share();
  CommandReply reply() const {
    auto p = promise;
    return CommandReply{[p](std::string j) { p->set_value("resolved " + j); },
                        [p](std::string m) { p->set_value("rejected " + m); },
                        {}};
  }
};

TEST(ProviderTasks, AQuickRequestDoesNotWaitAndClosingEndsTheSlowOnes) {
  LoopbackServer silent([](const RecordedRequest&) { return Reply{"", true}; });
  LoopbackServer quick([](const RecordedRequest&) { return httpReply(200, R"({"ok":true})"); });
  std::vector<Answer> slow(4);
  Answer fast;
  auto dispatcher = std::make_unique<Dispatcher>(providerTable(), Platform{});
  for (auto& a : slow)
    dispatcher->dispatch_command("post_desktop_provider_request", providerArgs(silent.url()), a.reply());
  dispatcher->dispatch_command("post_desktop_provider_request", providerArgs(quick.url()), fast.reply());
  ASSERT_EQ(fast.future.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  EXPECT_EQ(fast.future.get(), R"(resolved {"ok":true,"status":200,"payload":{"ok":true},"message":null})");
  for (auto& a : slow) EXPECT_EQ(a.future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // Closing: the slow requests end with a German answer long before their own time-out.
  auto closed = std::async(std::launch::async, [&] { dispatcher.reset(); });
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  for (auto& a : slow) {
    ASSERT_EQ(a.future.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_EQ(a.future.get(), "rejected Provider-Anfrage wurde abgebrochen: ZANTOR wird beendet.");
  }
}

// Local work has capacity of its own: with every provider thread held by a provider that does
// not answer, a PDF text read is answered at once, and only a further provider request is busy.
TEST(ProviderTasks, PdfTextIsAnsweredWhileEveryProviderThreadWaits) {
  LoopbackServer silent([](const RecordedRequest&) { return Reply{"", true}; });
  HandlerTable table = providerTable();
  table.extract_pdf_text = [](const Bytes& bytes) { return Json{{"text", std::to_string(bytes.size()) + " Bytes"}}; };
  std::vector<Answer> slow(kMaxCommandTasks);
  Answer pdf, busy;
  auto dispatcher = std::make_unique<Dispatcher>(table, Platform{});
  for (auto& a : slow)
    dispatcher->dispatch_command("post_desktop_provider_request", providerArgs(silent.url()), a.reply());
  dispatcher->dispatch_command("extract_pdf_text", Json{{"bytes", Json::array({37, 80, 68, 70})}}, pdf.reply());
  ASSERT_EQ(pdf.future.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  EXPECT_EQ(pdf.future.get(), R"(resolved {"text":"4 Bytes"})");
  dispatcher->dispatch_command("post_desktop_provider_request", providerArgs(silent.url()), busy.reply());
  ASSERT_EQ(busy.future.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  EXPECT_EQ(busy.future.get(), std::string("rejected ") + kBusyMessage);
  for (auto& a : slow) EXPECT_EQ(a.future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  auto closed = std::async(std::launch::async, [&] { dispatcher.reset(); });
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  for (auto& a : slow) ASSERT_EQ(a.future.wait_for(std::chrono::seconds(15)), std::future_status::ready);
}

}  // namespace
}  // namespace zantor
