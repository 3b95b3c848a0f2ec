// Web requests over HTTPS (libcurl): the transport behind the registered
// request function of the achievements and the shader-pack download.
//
// Only https is spoken, redirects included (at most 5); the server's
// certificate and host name are always checked. A connection must be made
// within 30 s, and a transfer that stays below 1 byte/s for 30 s ends.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// The largest body a request accepts.
constexpr size_t kWebBodyLimit = size_t{256} << 20;

// One GET of `url` with the user agent, blocking the calling thread; may be
// called from several threads at once. True when a response arrived,
// whatever its status (0 when there was none): *status is set and the body
// is appended to *body. False for a URL that is not https or cannot be
// read, a failed connection or certificate check, a redirect to anything but
// https, and a body over `body_limit` bytes; *error (when given) then names
// the host and libcurl's code only, never the path or query.
bool web_get(const std::string& url, const std::string& user_agent, int* status, std::string* body,
             std::string* error, size_t body_limit = kWebBodyLimit);

// Tests only: the certificates of this PEM file are the only ones trusted
// (empty: the system's again).
void web_request_trust_only(const std::string& pem_file);

}  // namespace platform
