// Addresses with their user information taken out, for text that is shown
// or logged: a token given in an address ("https://user:token@host/") is
// never to be read there.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The address without its user information ("https://u:t@h/x" gives
// "https://h/x"). Text that is no such address is returned unchanged.
std::string RedactURL(std::string_view url);
// Every "scheme://user@" inside `text` (git's messages quote addresses)
// with the user information taken out.
std::string RedactURLsInText(std::string_view text);

}  // namespace base
