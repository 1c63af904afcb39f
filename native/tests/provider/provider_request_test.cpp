/*
 * Feeds JSON literals to parse_provider_request and checks both outcomes: the request it builds,
 * and the exact text of the std::invalid_argument it throws. A request may come as an object with
 * named members or as an array of four elements in fixed order. The first test covers accepted
 * input, the second walks a table of refused input. Since the messages are compared whole, a
 * change of their wording fails here.
 */
#include "provider/provider_request.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zantor {
namespace {

TEST(ParseProviderRequest, AcceptsObjectAndFourElementArray) {
  auto full = parse_provider_request(Json::parse(
      R"({"endpointUrl":" https://p.example/x ","bearerToken":"t","timeoutMs":1,"payload":{"a":1},"extra":true})"));
  // The blanks around the URL survive parsing, and the unknown member "extra" does not cause a
  // refusal.
  EXPECT_EQ(full.endpointUrl, " https://p.example/x ");
  EXPECT_EQ(full.bearerToken, "t");
  EXPECT_EQ(full.timeoutMs, 1u);
  EXPECT_EQ(full.payload.dump(), R"({"a":1})");

  auto minimal = parse_provider_request(Json::parse(R"({"endpointUrl":"u","payload":null})"));
  EXPECT_FALSE(minimal.bearerToken);
  EXPECT_FALSE(minimal.timeoutMs);
  // A payload of null still counts as given; leaving the member out is an error, as the table
  // below shows.
  EXPECT_TRUE(minimal.payload.is_null());

  auto nulls =
      parse_provider_request(Json::parse(R"({"endpointUrl":"u","bearerToken":null,"timeoutMs":null,"payload":[]})"));
  EXPECT_FALSE(nulls.bearerToken);
  EXPECT_FALSE(nulls.timeoutMs);

  // The array order is endpointUrl, bearerToken, timeoutMs, payload, with null for an optional
  // value that is not set.
  auto array = parse_provider_request(Json::parse(R"(["u",null,null,{"k":"v"}])"));
  EXPECT_EQ(array.endpointUrl, "u");
  EXPECT_FALSE(array.bearerToken);
  EXPECT_FALSE(array.timeoutMs);
  EXPECT_EQ(array.payload.dump(), R"({"k":"v"})");

  // The largest 64-bit unsigned value must arrive exactly; a detour through double would round it.
  auto big = parse_provider_request(Json::parse(R"(["u","t",18446744073709551615,1])"));
  EXPECT_EQ(big.timeoutMs, 18446744073709551615ull);
}

TEST(ParseProviderRequest, RejectsWrongShapesAndTypesWithTheReason) {
  struct Case {
    const char* json;
    const char* reason;
  };
  const Case cases[] = {
      {R"(["u",null,null])", "invalid length 3, expected struct DesktopProviderRequest with 4 elements"},
      {R"(["u",null,null,1,2])", "invalid length 5, expected struct DesktopProviderRequest with 4 elements"},
      {R"("https://p.example")", "invalid type: string \"https://p.example\", expected struct DesktopProviderRequest"},
      {R"(null)", "invalid type: null, expected struct DesktopProviderRequest"},
      {R"({"payload":1})", "missing field `endpointUrl`"},
      {R"({"endpointUrl":"u"})", "missing field `payload`"},
      {R"({"endpointUrl":5,"payload":1})", "invalid type: integer `5`, expected a string"},
      {R"({"endpointUrl":"u","bearerToken":7,"payload":1})", "invalid type: integer `7`, expected a string"},
      {R"({"endpointUrl":"u","timeoutMs":-1,"payload":1})", "invalid value: integer `-1`, expected u64"},
      {R"({"endpointUrl":"u","timeoutMs":1.5,"payload":1})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"endpointUrl":"u","timeoutMs":"100","payload":1})", "invalid type: string \"100\", expected u64"},
      {R"([null,null,null,1])", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    try {
      parse_provider_request(Json::parse(c.json));
      // ADD_FAILURE does not throw or return, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const std::invalid_argument& ex) {
      EXPECT_EQ(std::string(ex.what()), c.reason) << c.json;
    }
  }
}

}  // namespace
}  // namespace zantor
