#pragma once
// The provider request command: one JSON POST to the extraction provider.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_types.h"

namespace zantor {

struct DesktopProviderRequest {
  std::string endpointUrl;
  std::optional<std::string> bearerToken;
  std::optional<std::uint64_t> timeoutMs;
  Json payload;
  // The cancellation count when the request was asked for (provider_cancel_epoch); a request
  // asked for before a cancellation ends at once, also when its exchange begins only after it.
  std::optional<unsigned> cancelEpoch;
};

// Takes the argument apart (object with the four keys, or a four-element array).
// Throws std::invalid_argument with the reason when the shape or a type is wrong;
// the dispatcher turns it into its argument error text.
DesktopProviderRequest parse_provider_request(const Json& value);

// Performs the exchange; blocks the calling worker thread until it ends.
// Returns the DesktopProviderResponse object or throws CommandError.
Json post_desktop_provider_request(const DesktopProviderRequest& request);

// The time-out of a request that names none (the page's receipt requests): the user's
// "timeoutSeconds" from the settings file, else kDefaultProviderTimeoutSeconds. Clamped to the
// limits of a request's own time-out (5 s to 300 s).
inline constexpr unsigned kDefaultProviderTimeoutSeconds = 30;
void set_default_provider_timeout_seconds(unsigned seconds);

// Ends every exchange in flight soon (the window is closing); later ones run as usual.
void cancel_provider_requests();
// The count of cancellations so far.
unsigned provider_cancel_epoch();

// Largest provider answer read; a larger one is refused.
inline constexpr std::size_t kMaxProviderAnswerBytes = 64u << 20;

}  // namespace zantor
