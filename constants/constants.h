// Settings of this build that several commands share.
#pragma once

namespace constants {

// The hosted service's default host name and its address.
inline constexpr const char* kDefaultHostname = "app.ulvzarnith.io";
inline constexpr const char* kDefaultAddress = "https://app.ulvzarnith.io";
// Where users report problems with the beta commands.
inline constexpr const char* kFeedbackLink = "https://app.ulvzarnith.io/zn-migrate/feedback";
// The remedy of a failure the user cannot mend alone.
inline constexpr const char* kContactSupportRemedy = "Contact Quorvane support for assistance.";

}  // namespace constants
