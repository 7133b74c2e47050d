/*
 * Decides whether a request goes through a proxy, and through which one. The settings come from
 * the environment, then the URL's scheme picks one of them; an absent result means a direct
 * connection. Loopback hosts and hosts matched by the NO_PROXY list go direct before the proxy
 * address is parsed, so a malformed address fails only requests that would use it. Addresses are
 * compared as 16 bytes, names in lower case.
 */
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "libs/base/core/format.h"
#include "libs/base/core/lifetime.h"
#include "libs/base/core/strconv.h"
#include "libs/base/core/text.h"
#include "libs/cleanhttp/cleanhttp.h"

namespace cleanhttp {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast keeps bytes above 127 from reaching tolower as negative values, which it does not
  // accept.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s ZN_LIFETIMEBOUND) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An IPv4 or IPv6 address as 16 bytes (IPv4 mapped), or false.
bool ParseIP(std::string_view text, unsigned char out[16], bool& v4) {
  // inet_pton needs a terminated string, which a view does not promise.
  std::string s(text);
  in_addr a4;
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
    std::memset(out, 0, 10);
    out[10] = out[11] = 0xff;
    std::memcpy(out + 12, &a4, 4);
    v4 = true;
    return true;
  }
  in6_addr a6;
  if (inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
    std::memcpy(out, &a6, 16);
    v4 = false;
    return true;
  }
  return false;
}

bool IsLoopback(std::string_view host) {
  if (Lower(host) == "localhost") return true;
  unsigned char ip[16];
  bool v4 = false;
  if (!ParseIP(host, ip, v4)) return false;
  if (v4) return ip[12] == 127;
  static const unsigned char kLoop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(ip, kLoop, 16) == 0;
}

bool InCIDR(std::string_view cidr, std::string_view host) {
  size_t slash = cidr.find('/');
  unsigned char net[16], ip[16];
  bool net_v4 = false, ip_v4 = false;
  if (!ParseIP(cidr.substr(0, slash), net, net_v4) || !ParseIP(host, ip, ip_v4)) return false;
  if (net_v4 != ip_v4) return false;
  auto [bits, err] = base::ParseInt(cidr.substr(slash + 1), 10, 32);
  int max = net_v4 ? 32 : 128;
  if (err || bits < 0 || bits > max) return false;
  int offset = net_v4 ? 96 : 0;
  for (int i = 0; i < bits; ++i) {
    int b = offset + i;
    unsigned char mask = static_cast<unsigned char>(0x80 >> (b % 8));
    if ((net[b / 8] & mask) != (ip[b / 8] & mask)) return false;
  }
  return true;
}

// Whether NO_PROXY lets a request to host:port go through the proxy.
bool UseProxy(std::string_view no_proxy, const std::string& host, const std::string& port) {
  std::string h = Lower(host);
  unsigned char ip[16];
  bool v4 = false;
  bool is_ip = ParseIP(h, ip, v4);
  for (std::string_view piece : base::Split(no_proxy, ',')) {
    std::string entry = Lower(Trim(piece));
    if (entry.empty()) continue;
    if (entry == "*") return false;
    if (entry.find('/') != std::string::npos) {
      if (is_ip && InCIDR(entry, h)) return false;
      continue;
    }
    unsigned char eip[16];
    bool ev4 = false;
    // Comparing bytes lets two spellings of one IPv6 address match; the port plays no part here.
    if (ParseIP(entry, eip, ev4)) {
      if (is_ip && std::memcmp(eip, ip, 16) == 0) return false;
      continue;
    }
    std::string entry_host = entry, entry_port;
    if (size_t colon = entry.rfind(':'); colon != std::string::npos && entry.find(']') == std::string::npos) {
      entry_host = entry.substr(0, colon);
      entry_port = entry.substr(colon + 1);
    }
    if (!entry_host.empty() && entry_host.front() == '[' && entry_host.back() == ']') {
      entry_host = entry_host.substr(1, entry_host.size() - 2);
    }
    // "*.example.com" becomes ".example.com" and is then handled as a leading-dot entry.
    if (entry_host.rfind("*.", 0) == 0) entry_host.erase(0, 1);
    // An entry without a port applies to every port.
    if (entry_host.empty() || (!entry_port.empty() && entry_port != port)) continue;
    if (entry_host.front() == '.') {
      if (h.size() > entry_host.size() && h.compare(h.size() - entry_host.size(), entry_host.size(), entry_host) == 0) {
        return false;
      }
      // ".example.com" covers the bare "example.com" as well as the names below it.
      if (h == entry_host.substr(1)) return false;
      continue;
    }
    if (h == entry_host) return false;
    // With the dot in front, "example.com" covers "a.example.com" but not "notexample.com".
    std::string suffix = "." + entry_host;
    if (h.size() > suffix.size() && h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0) return false;
  }
  return true;
}

}  // namespace

ProxyConfig ProxyConfig::FromEnvironment(const std::function<const char*(const char*)>& getenv) {
  auto get = [&](const char* upper, const char* lower) -> std::string {
    for (const char* name : {upper, lower}) {
      const char* v = getenv ? getenv(name) : std::getenv(name);
      // An empty variable counts as unset, so the lower-case name is tried next.
      if (v != nullptr && *v != '\0') return v;
    }
    return "";
  };
  ProxyConfig c;
  c.http_proxy = get("HTTP_PROXY", "http_proxy");
  c.https_proxy = get("HTTPS_PROXY", "https_proxy");
  c.no_proxy = get("NO_PROXY", "no_proxy");
  return c;
}

base::Result<std::optional<URL>> ProxyConfig::ProxyFor(const URL& u) const {
  const std::string& proxy = u.scheme == "https" ? https_proxy : u.scheme == "http" ? http_proxy : std::string();
  if (proxy.empty()) return {std::nullopt, {}};
  std::string host = u.Hostname();
  if (host.empty() || IsLoopback(host)) return {std::nullopt, {}};
  std::string port = u.Port();
  // The default port is filled in so that an entry such as "example.com:443" matches an https URL
  // that names no port.
  if (port.empty()) port = u.scheme == "https" ? "443" : "80";
  if (!UseProxy(no_proxy, host, port)) return {std::nullopt, {}};
  auto [p, err] = ParseURL(proxy);
  if (err || p.host.empty() || (p.scheme != "http" && p.scheme != "https" && p.scheme != "socks5")) {
    auto [p2, err2] = ParseURL("http://" + proxy);
    if (!err2 && !p2.host.empty()) return {p2, {}};
    return {std::nullopt, base::Errorf("invalid proxy address %s: %v", base::Quote(proxy),
                                       err ? err : base::Error::New("no host"))};
  }
  return {p, {}};
}

}  // namespace cleanhttp
