// Which addresses the window may load and show.
#include <gtest/gtest.h>

#include "shell/navigation_policy.h"

namespace zantor {
namespace {

TEST(NavigationPolicy, OnlyTheAppsPagesAndWhatItsFramesHoldAreLoaded) {
  using V = NavigationVerdict;
  struct Case {
    const char* uri;
    bool clicked;
    V verdict;
  };
  const Case cases[] = {
      {"zantor://localhost/index.html", false, V::allow},
      {"zantor://localhost/belege?x=1", true, V::allow},
      {"asset://localhost/%2Fhome%2Fa%2Fbeleg.pdf", false, V::allow},
      {"data:text/html,<p>Vorschau</p>", false, V::allow},
      {"blob:zantor://localhost/0f6e", false, V::allow},
      {"about:srcdoc", false, V::allow},
      // Dropped, linked or redirected files and foreign pages stay out.
      {"file:///home/a/Downloads/rechnung.html", false, V::refuse},
      {"file:///home/a/Downloads/beleg.pdf", true, V::refuse},
      {"FILE:///etc/passwd", false, V::refuse},
      {"zantor://localhost.example.org/index.html", false, V::refuse},
      {"zantor://evil/index.html", false, V::refuse},
      {"https://example.org/login", false, V::refuse},
      {"http://127.0.0.1:8080/", false, V::refuse},
      {"javascript:alert(1)", true, V::refuse},
      {"ftp://example.org/a", true, V::refuse},
      {"", false, V::refuse},
      {"rechnung.html", false, V::refuse},
      // A clicked web or mail link goes to the system's handler.
      {"https://example.org/hilfe", true, V::openOutside},
      {"HTTP://example.org/", true, V::openOutside},
      {"mailto:steuer@example.org", true, V::openOutside},
      {"tel:+49301234", true, V::openOutside},
  };
  // A failed row does not end the loop, and the streamed address names it.
  for (const Case& c : cases) EXPECT_EQ(decideNavigation(c.uri, c.clicked), c.verdict) << c.uri;
}

// Showing at the top is stricter than loading: data:, blob: and asset: addresses that may load
// inside the app's page are turned down here.
TEST(NavigationPolicy, OnlyTheAppsPagesAreShownAtTheTop) {
  EXPECT_TRUE(mayShowAtTop("zantor://localhost/index.html"));
  for (const char* uri : {"data:text/html,x", "blob:zantor://localhost/1", "about:blank", "file:///tmp/a.html",
                          "asset://localhost/%2Ftmp%2Fa.pdf", "https://example.org/"})
    EXPECT_FALSE(mayShowAtTop(uri)) << uri;
}

}  // namespace
}  // namespace zantor
