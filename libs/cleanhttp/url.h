// URLs: parsing, writing, reference resolution and the escaping rules of
// their parts, as HTTP clients and the service API client need them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/base/core/error.h"

namespace cleanhttp {

// An error about a URL: an operation, the URL and a cause, written
// `Get "http://h/x": cause`. Both URL parsing and HTTP exchanges give it.
class URLError : public base::ErrorNode {
 public:
  URLError(std::string op, std::string url, base::Error cause)
      : op_(std::move(op)), url_(std::move(url)), cause_(std::move(cause)) {}
  std::string Message() const override;
  base::Error Cause() const override { return cause_; }
  const std::string& op() const { return op_; }
  const std::string& url() const { return url_; }

 private:
  std::string op_, url_;
  base::Error cause_;
};

// The user information of a URL: a name and, optionally, a password.
struct Userinfo {
  std::string username;
  std::string password;
  bool has_password = false;
  std::string String() const;
  friend bool operator==(const Userinfo&, const Userinfo&) = default;
};

struct URL {
  std::string scheme;
  std::string opaque;              // the part after "scheme:" of a URL like "mailto:x"
  std::optional<Userinfo> user;
  std::string host;                // host or host:port
  std::string path;                // decoded
  std::string raw_path;            // the encoded path when it differs from the default encoding
  bool force_query = false;        // a "?" with nothing after it
  std::string raw_query;           // encoded, without "?"
  std::string fragment;            // decoded, without "#"

  // The URL written out.
  std::string String() const;
  // As String, with a password replaced by "xxxxx".
  std::string Redacted() const;
  // The encoded path ("/" for an empty one is not added).
  std::string EscapedPath() const;
  // The host without its port (and without the brackets of an IPv6 address).
  std::string Hostname() const;
  // The port, or the empty text.
  std::string Port() const;
  bool IsAbs() const { return !scheme.empty(); }
  // `ref` resolved against this URL as its base (RFC 3986, section 5.2).
  URL ResolveReference(const URL& ref) const;
  // Parses `ref` and resolves it against this URL.
  base::Result<URL> Parse(std::string_view ref) const;
  // Sets the path from its encoded form.
  base::Error SetPath(std::string_view escaped);

  friend bool operator==(const URL&, const URL&) = default;
};

// An address text, parsed or not, its password (when it has one) shown as
// "xxxxx", for error texts.
std::string RedactedAddress(std::string_view raw);

// Parses a URL; errors are URLError nodes with operation "parse"; their
// text shows no password.
base::Result<URL> ParseURL(std::string_view raw);

// Escaping of a query component: a space becomes "+", everything but
// letters, digits and "-_.~" is percent-encoded.
std::string QueryEscape(std::string_view s);
base::Result<std::string> QueryUnescape(std::string_view s);
// Escaping of one path segment ("/" is encoded as well).
std::string PathEscape(std::string_view s);
base::Result<std::string> PathUnescape(std::string_view s);

}  // namespace cleanhttp
