#pragma once
// Which addresses the window may show and load: only the app's own pages are ever shown at the
// top; frames inside them may hold inline documents (previews) and stored files.
#include <string>

namespace zantor {

// True for the app's own pages (zantor://localhost/..., the development server in a dev build).
bool isAppAddress(const std::string& uri);

enum class NavigationVerdict {
  allow,        // an app page, or what a frame of it may hold
  refuse,       // stays where it is: a dropped or linked file, a foreign page
  openOutside,  // refused in the window; a link the user clicked goes to the system's handler
};

// A navigation in any frame (the engine does not say which): everything but the app's pages,
// stored files and inline documents (data:, blob:, about:) is refused. A clicked http, https,
// mailto or tel link is handed to the system's handler instead.
NavigationVerdict decideNavigation(const std::string& uri, bool linkClicked);

// A document about to be shown at the top of the window: only the app's own pages.
bool mayShowAtTop(const std::string& uri);

}  // namespace zantor
