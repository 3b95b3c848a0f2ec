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

// One exchange, blocking the calling thread; may be called from several
// threads at once.
// - post_data: null makes a GET; any other text, also an empty one, a POST
//   whose body is the text up to its terminating zero byte.
// - content_type: null adds no header; otherwise "Content-Type: " and the
//   text (an empty text sends the header with an empty value).
// True when a response arrived and its body was read, whatever its status:
// *status is set (0 when the response carried none) and the body is
// appended to *body. False for a URL that is not https or cannot be read
// (or whose host is over 255 bytes, or path or query over 2047), a failed
// connection or certificate check, a redirect to anything but https, and a
// body over `body_limit` bytes; *status is still set when a response had
// begun. *error (when given) then says "bad URL", "curl init failed (<code>)"
// or "<host>: curl error <code>", never the path, query or post data.
bool web_request(const std::string& url, const char* post_data, const char* content_type,
                 const std::string& user_agent, int* status, std::string* body, std::string* error,
                 size_t body_limit = kWebBodyLimit);

// A GET.
bool web_get(const std::string& url, const std::string& user_agent, int* status, std::string* body,
             std::string* error, size_t body_limit = kWebBodyLimit);

// Tests only: the certificates of this PEM file are the only ones trusted
// (empty: the system's again).
void web_request_trust_only(const std::string& pem_file);

}  // namespace platform
