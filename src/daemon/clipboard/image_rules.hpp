#pragma once
// When a clipboard that holds an image as well as text goes out as the
// image: the text is missing, blank or a lone URL, and its HTML (if any)
// shows nothing but images.

#include <string_view>

namespace velkaro::daemon::clipboard {

// Whether trimmed text is one URL and nothing else: a scheme of an ASCII
// letter and at least one more letter, digit, "+", "-" or ".", a ":", at
// least one character after it, and no white space anywhere. "C:x" (a drive)
// is no URL.
bool is_lone_url(std::string_view trimmed);

// Whether an HTML fragment shows at least one img element and no visible
// text other than white space and non-breaking spaces ("&nbsp;", "&#160;").
// Comments and the content of head, style, script and title elements are not
// visible; tag names are compared without regard to ASCII case.
bool html_shows_only_images(std::string_view html);

}  // namespace velkaro::daemon::clipboard
