/*
 * Splits URL text into parts, writes the parts back as text, resolves references against a base,
 * and percent-encodes strings. ParseURL cuts off the fragment, then Parse peels off scheme, query
 * and authority in that order and leaves the rest to SetPath. The parts hold decoded text, except
 * for raw_query, raw_path and opaque, which keep their escapes. Escape and Unescape do the
 * encoding work for parsing, printing and the four public helpers, with a Mode naming the part of
 * the URL, since each part has its own set of characters that may appear bare.
 */
#include "libs/cleanhttp/url.h"

#include "libs/base/core/format.h"
#include "libs/base/core/strconv.h"

namespace cleanhttp {
namespace {

enum class Mode { kPath, kPathSegment, kHost, kZone, kUserPassword, kQueryComponent, kFragment };

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked c with IsHex, because anything outside the first two ranges is
// treated as an uppercase digit.
int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Works on one byte, so each byte of a multi-byte character is escaped separately. Unescape also
// calls this for hosts, where a true result means the bare character is rejected, so widening or
// narrowing the host set changes what parses as well as what prints.
bool ShouldEscape(char c, Mode mode) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  if (mode == Mode::kHost || mode == Mode::kZone) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
      case ',': case ';': case '=': case ':': case '[': case ']': case '<': case '>':
      case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    // These reserved characters depend on the mode. A path segment must escape '/' to stay one
    // segment, while a whole path keeps it as a separator; user info escapes ':' and '@' because
    // ParseAuthority splits on them.
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=':
    case '?': case '@':
      switch (mode) {
        case Mode::kPath: return c == '?';
        case Mode::kPathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
        case Mode::kUserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kQueryComponent: return true;
        case Mode::kFragment: return false;
        default: break;
      }
      break;
    default:
      break;
  }
  if (mode == Mode::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string Escape(std::string_view s, Mode mode) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (ShouldEscape(c, mode)) {
      if (c == ' ' && mode == Mode::kQueryComponent) {
        out += '+';
      } else {
        // Plain char may be signed, and a negative value would index outside kHex. As unsigned,
        // byte 0xC3 gives 12 and 3, written as %C3.
        unsigned char u = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[u >> 4];
        out += kHex[u & 15];
      }
    } else {
      out += c;
    }
  }
  return out;
}

// Decodes %XX in every mode, but turns '+' into a space only for query components. The first
// malformed escape ends the call with an error that quotes up to three characters from the '%'.
base::Result<std::string> Unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must exist before they are read: "%4" has size 2, so 0 + 2 >= 2 fails it,
      // while "%4F" has size 3 and decodes to 4 * 16 + 15 = 79, the letter O.
      if (i + 2 >= s.size()) {
        std::string bad(s.substr(i, 3));
        return base::Errorf("invalid URL escape %s", base::Quote(bad));
      }
      if (!IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        std::string bad(s.substr(i, 3));
        return base::Errorf("invalid URL escape %s", base::Quote(bad));
      }
      out += static_cast<char>(HexVal(s[i + 1]) * 16 + HexVal(s[i + 2]));
      i += 2;
    } else if (c == '+' && mode == Mode::kQueryComponent) {
      out += ' ';
    } else {
      // Bytes from 0x80 up pass through, so unescaped UTF-8 host names are accepted, while a bare
      // ASCII space or '/' is an error.
      if ((mode == Mode::kHost || mode == Mode::kZone) && static_cast<unsigned char>(c) < 0x80 &&
          ShouldEscape(c, mode)) {
        return base::Errorf("invalid character %s in host name", base::Quote(std::string(1, c)));
      }
      out += c;
    }
  }
  return out;
}

// The part before ":" when it is a valid scheme.
base::Error GetScheme(std::string_view raw, std::string& scheme, std::string_view& rest) {
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::Error::New("missing protocol scheme");
      scheme = std::string(raw.substr(0, i));
      for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      rest = raw.substr(i + 1);
      return {};
    }
    break;
  }
  scheme.clear();
  rest = raw;
  return {};
}

// An empty port passes, which lets "host:" through.
bool ValidPort(std::string_view port) {
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

base::Error ParseHost(std::string_view host, std::string& out) {
  // A bracketed address contains colons of its own, so the port is looked for only after the last
  // ']'. For "[::1]:80" that leaves ":80". The brackets and port stay in the stored host; Hostname
  // and Port separate them on demand.
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return base::Error::New("missing ']' in host");
    std::string_view port = host.substr(close + 1);
    if (!port.empty() && (port[0] != ':' || !ValidPort(port.substr(1)))) {
      return base::Errorf("invalid port %s after host", base::Quote(std::string(port)));
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = host.substr(colon);
    if (!ValidPort(port.substr(1))) {
      return base::Errorf("invalid port %s after host", base::Quote(std::string(port)));
    }
  }
  auto [h, err] = Unescape(host, Mode::kHost);
  if (err) return err;
  out = std::move(h);
  return {};
}

base::Error ParseAuthority(std::string_view authority, URL& u) {
  // The last '@' ends the user info, so a bare '@' inside a password does not cut the host short.
  // The first ':' then ends the name: "u:p:w@h" gives password "p:w".
  size_t at = authority.rfind('@');
  std::string_view hostpart = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (auto err = ParseHost(hostpart, u.host)) return err;
  if (at == std::string_view::npos) return {};
  std::string_view userinfo = authority.substr(0, at);
  for (char c : userinfo) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
    if (!ok) return base::Error::New("net/url: invalid userinfo");
  }
  Userinfo ui;
  size_t colon = userinfo.find(':');
  auto [name, err] = Unescape(userinfo.substr(0, colon), Mode::kUserPassword);
  if (err) return err;
  ui.username = std::move(name);
  if (colon != std::string_view::npos) {
    auto [pw, perr] = Unescape(userinfo.substr(colon + 1), Mode::kUserPassword);
    // The escape error would quote part of the password.
    if (perr) return base::Error::New("invalid URL escape in password");
    ui.password = std::move(pw);
    // Records that a colon was present, so "u:@h" with an empty password prints differently from
    // "u@h".
    ui.has_password = true;
  }
  u.user = std::move(ui);
  return {};
}

base::Error Parse(std::string_view raw, URL& u) {
  for (char c : raw) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return base::Error::New("net/url: invalid control character in URL");
    }
  }
  if (raw == "*") {
    u.path = "*";
    return {};
  }
  std::string_view rest;
  if (auto err = GetScheme(raw, u.scheme, rest)) return err;
  // A lone '?' ending longer text leaves raw_query empty, so force_query remembers it and String
  // can write it back.
  if (rest.size() > 1 && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
    u.force_query = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest[0] != '/') {
    // With a scheme but no leading slash, as in "mailto:a@b", the remainder is kept undecoded in
    // opaque and no host or path is set.
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return {};
    }
    size_t colon = rest.find(':');
    size_t slash = rest.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      return base::Error::New("first path segment in URL cannot contain colon");
    }
  }
  if (rest.substr(0, 2) == "//" && (!u.scheme.empty() || rest.substr(0, 3) != "///")) {
    std::string_view authority = rest.substr(2);
    std::string_view tail;
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      tail = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (auto err = ParseAuthority(authority, u)) return err;
    rest = tail;
  }
  return u.SetPath(rest);
}

// Merges two paths that are still escaped, so %2F inside a segment is not taken for a separator. A
// relative ref replaces everything after the last '/' of the base; an empty ref keeps the base.
// Base "/a/b/c" with "../d" becomes "/a/b/../d" and then "/a/d".
std::string ResolvePath(std::string_view base_path, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = std::string(base_path);
  } else if (ref[0] != '/') {
    size_t i = base_path.rfind('/');
    full = std::string(i == std::string_view::npos ? "" : base_path.substr(0, i + 1)) + std::string(ref);
  } else {
    full = std::string(ref);
  }
  if (full.empty()) return "";
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    size_t slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    // Drops the last segment of dst. At the root there is nothing to drop, so dst stays "/" and
    // extra ".." segments cannot climb above it.
    if (elem == "..") {
      std::string str = dst.substr(1);
      size_t index = str.rfind('/');
      dst = "/";
      if (index == std::string::npos) {
        first = true;
      } else {
        dst += str.substr(0, index);
      }
    } else {
      if (!first) dst += '/';
      dst += elem;
      first = false;
    }
  }
  // A final "." or ".." names a directory, so the result ends in a slash. The leading empty
  // segment of an absolute path leaves dst with a doubled first slash, which the next step
  // removes.
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

// Accepts some characters, such as '[' and '!', that Escape would encode, so a caller's own
// spelling can survive. '%' passes without a look at its digits; EscapedPath checks those by
// decoding.
bool ValidEncoded(std::string_view s, Mode mode) {
  for (char c : s) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
      case ',': case ';': case '=': case ':': case '@': case '[': case ']':
        break;
      case '%':
        break;
      default:
        if (ShouldEscape(c, mode)) return false;
    }
  }
  return true;
}

}  // namespace

std::string URLError::Message() const {
  return base::Sprintf("%s %s: %s", op_, base::Quote(url_), cause_.Message());
}

std::string Userinfo::String() const {
  std::string s = Escape(username, Mode::kUserPassword);
  if (has_password) s += ":" + Escape(password, Mode::kUserPassword);
  return s;
}

base::Error URL::SetPath(std::string_view escaped) {
  auto [p, err] = Unescape(escaped, Mode::kPath);
  if (err) return err;
  path = std::move(p);
  std::string def = Escape(path, Mode::kPath);
  // raw_path is kept only when re-encoding would not reproduce the input. "/a%2Fb" decodes to
  // "/a/b", which escapes to "/a/b", so the original spelling has to be stored.
  raw_path = def == escaped ? "" : std::string(escaped);
  return {};
}

std::string URL::EscapedPath() const {
  if (!raw_path.empty() && ValidEncoded(raw_path, Mode::kPath)) {
    auto [p, err] = Unescape(raw_path, Mode::kPath);
    // If path was changed after parsing, raw_path no longer decodes to it and is ignored in favour
    // of a fresh encoding.
    if (!err && p == path) return raw_path;
  }
  // Escape would turn the special "*" path into "%2A".
  if (path == "*") return "*";
  return Escape(path, Mode::kPath);
}

std::string URL::String() const {
  std::string buf;
  if (!opaque.empty()) {
    buf = scheme + ":" + opaque;
  } else {
    if (!scheme.empty()) buf = scheme + ":";
    if (!scheme.empty() || !host.empty() || user) {
      if (!host.empty() || !path.empty() || user) buf += "//";
      if (user) buf += user->String() + "@";
      buf += Escape(host, Mode::kHost);
    }
    std::string p = EscapedPath();
    if (!p.empty() && p[0] != '/' && !host.empty()) buf += '/';
    // A first segment with a colon would be read as a scheme or refused when parsed again, so path
    // "a:b" is written "./a:b".
    if (buf.empty()) {
      size_t colon = p.find(':');
      size_t slash = p.find('/');
      if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) buf += "./";
    }
    buf += p;
  }
  if (force_query || !raw_query.empty()) buf += "?" + raw_query;
  if (!fragment.empty()) buf += "#" + Escape(fragment, Mode::kFragment);
  return buf;
}

std::string URL::Redacted() const {
  if (!user || !user->has_password) return String();
  // The password is masked on a copy, leaving this object unchanged.
  URL copy = *this;
  copy.user->password = "xxxxx";
  return copy.String();
}

std::string URL::Hostname() const {
  std::string_view h = host;
  if (!h.empty() && h[0] == '[') {
    size_t close = h.find(']');
    return std::string(h.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  size_t colon = h.rfind(':');
  return std::string(h.substr(0, colon));
}

std::string URL::Port() const {
  std::string_view h = host;
  size_t close = h.rfind(']');
  size_t colon = h.rfind(':');
  // A colon before ']' belongs to the address: "[::1]" has no port, while "[::1]:80" gives "80".
  if (colon == std::string_view::npos || (close != std::string_view::npos && colon < close)) return "";
  return std::string(h.substr(colon + 1));
}

URL URL::ResolveReference(const URL& ref) const {
  URL u = ref;
  if (ref.scheme.empty()) u.scheme = scheme;
  // A reference with its own scheme, host or user takes only a missing scheme from the base,
  // though its dot segments are still removed. The SetPath result can be dropped here and below
  // because EscapedPath yields well-formed escapes and ResolvePath cuts only at slashes.
  if (!ref.scheme.empty() || !ref.host.empty() || ref.user) {
    (void)u.SetPath(ResolvePath(ref.EscapedPath(), ""));
    return u;
  }
  if (!ref.opaque.empty()) {
    u.user.reset();
    u.host.clear();
    u.path.clear();
    u.raw_path.clear();
    return u;
  }
  // An empty path and query means the same document: "#x" keeps the base query but uses its own
  // fragment, and an empty reference keeps both from the base.
  if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
    u.raw_query = raw_query;
    if (ref.fragment.empty()) u.fragment = fragment;
  }
  u.host = host;
  u.user = user;
  (void)u.SetPath(ResolvePath(EscapedPath(), ref.EscapedPath()));
  return u;
}

base::Result<URL> URL::Parse(std::string_view ref) const {
  auto [r, err] = ParseURL(ref);
  if (err) return {URL{}, err};
  return ResolveReference(r);
}

std::string RedactedAddress(std::string_view raw) {
  size_t slashes = raw.find("//");
  if (slashes == std::string_view::npos) return std::string(raw);
  size_t start = slashes + 2;
  size_t end = raw.find_first_of("/?#", start);
  std::string_view authority = raw.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(raw);
  size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(raw);
  std::string out(raw.substr(0, start + colon + 1));
  out += "xxxxx";
  out += raw.substr(start + at);
  return out;
}

base::Result<URL> ParseURL(std::string_view raw) {
  URL u;
  std::string_view rest = raw;
  std::string_view frag;
  // The fragment goes first, so a '?' after '#' is never taken as the start of a query.
  size_t hash = raw.find('#');
  if (hash != std::string_view::npos) {
    rest = raw.substr(0, hash);
    frag = raw.substr(hash + 1);
  }
  auto wrap = [&](base::Error e) {
    // A failed parse returns an empty URL, not the parts filled in so far.
    return base::Result<URL>{URL{}, base::Error(std::make_shared<URLError>("parse", RedactedAddress(raw), e))};
  };
  if (auto err = Parse(rest, u)) return wrap(err);
  if (!frag.empty()) {
    auto [f, err] = Unescape(frag, Mode::kFragment);
    if (err) return wrap(err);
    u.fragment = std::move(f);
  }
  return u;
}

// The query pair maps space to '+' and '+' to "%2B". The path pair writes space as "%20" and
// leaves '+' alone both ways, so text escaped by one pair should be decoded by the same pair.
std::string QueryEscape(std::string_view s) { return Escape(s, Mode::kQueryComponent); }
base::Result<std::string> QueryUnescape(std::string_view s) { return Unescape(s, Mode::kQueryComponent); }
std::string PathEscape(std::string_view s) { return Escape(s, Mode::kPathSegment); }
base::Result<std::string> PathUnescape(std::string_view s) { return Unescape(s, Mode::kPathSegment); }

}  // namespace cleanhttp
