// Web requests over HTTPS (libcurl): the program's one request function,
// shared by the achievements, their badges and the shader-pack download.
#pragma once
#include <string>

namespace platform {

// One exchange, blocking the calling thread; any thread, concurrently.
// - url: an absolute "https" address (an "http" one is refused like a
//   malformed one); redirects are followed, at most 5, https only.
// - post_data: null makes a GET; any other text, also an empty one, a POST
//   whose body is the text up to its terminating zero byte.
// - content_type: null adds no header; otherwise "Content-Type: " and the
//   text (an empty text sends the header with an empty value).
// - user_agent: only the first call of the process uses it.
// - status: the response's HTTP status, 0 when it carried none; written
//   once a response was received, also when its body then failed.
// - body: the response body is appended to what it holds.
// True when a response was received and its body read to the end; an HTTP
// error status is still true. False after one line on standard error that
// names the host and the failure's code, never the address's path, query,
// post data or any secret.
bool cheevos_http_curl(const char* url, const char* post_data, const char* content_type, const char* user_agent,
                       int* status, std::string* body);

// Test hook: trust the certificates in this PEM file in place of the
// system's; null or empty goes back to the system's.
void web_request_trust_ca_for_tests(const char* pem_path);

}  // namespace platform
