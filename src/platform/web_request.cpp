#include "platform/web_request.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

constexpr size_t kMaxHostLength = 255;
constexpr size_t kMaxPathLength = 2047;
constexpr size_t kMaxQueryLength = 2047;
constexpr long kMaxRedirects = 5;
constexpr long kConnectTimeoutSeconds = 30;
// A transfer slower than 1 byte per second for 30 seconds has stalled.
constexpr long kLowSpeedBytes = 1;
constexpr long kLowSpeedSeconds = 30;
constexpr size_t kMaxBodyBytes = size_t(256) << 20;

struct Global {
  std::once_flag once;
  CURLcode init_result = CURLE_OK;
  std::string user_agent;
  std::mutex ca_mutex;
  std::string ca_file;
};

Global& global() {
  // Never destroyed: detached request threads may still be in a call while
  // the process ends.
  static Global* g = new Global;
  return *g;
}

struct BodySink {
  std::string* body;
  size_t received = 0;
};

size_t append_body(char* data, size_t size, size_t count, void* context) {
  auto* sink = static_cast<BodySink*>(context);
  const size_t bytes = size * count;
  if (bytes > kMaxBodyBytes - sink->received) return 0;  // ends the transfer
  sink->received += bytes;
  sink->body->append(data, bytes);
  return bytes;
}

// The address's parts, owned by curl.
struct ParsedUrl {
  CURLU* handle = nullptr;
  std::string host;
  ~ParsedUrl() {
    if (handle) curl_url_cleanup(handle);
  }
};

size_t part_length(CURLU* handle, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || !text) return 0;
  const size_t length = std::strlen(text);
  curl_free(text);
  return length;
}

bool parse_url(const char* url, ParsedUrl& out) {
  if (!url) return false;
  out.handle = curl_url();
  if (!out.handle || curl_url_set(out.handle, CURLUPART_URL, url, 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(out.handle, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) return false;
  const bool https = std::strcmp(scheme, "https") == 0;
  curl_free(scheme);
  if (!https) return false;
  char* host = nullptr;
  if (curl_url_get(out.handle, CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return false;
  out.host = host;
  curl_free(host);
  if (out.host.empty() || out.host.size() > kMaxHostLength) return false;
  return part_length(out.handle, CURLUPART_PATH) <= kMaxPathLength &&
         part_length(out.handle, CURLUPART_QUERY) <= kMaxQueryLength;
}

}  // namespace

void web_request_trust_ca_for_tests(const char* pem_path) {
  Global& g = global();
  std::lock_guard<std::mutex> lock(g.ca_mutex);
  g.ca_file = pem_path ? pem_path : "";
}

bool cheevos_http_curl(const char* url, const char* post_data, const char* content_type, const char* user_agent,
                       int* status, std::string* body) {
  Global& g = global();
  std::call_once(g.once, [&] {
    g.user_agent = user_agent ? user_agent : "";
    g.init_result = curl_global_init(CURL_GLOBAL_DEFAULT);
  });
  if (g.init_result != CURLE_OK) {
    std::fprintf(stderr, "cheevos: http: curl init failed (%d)\n", static_cast<int>(g.init_result));
    std::fflush(stderr);
    return false;
  }
  ParsedUrl parsed;
  if (!parse_url(url, parsed)) {
    std::fprintf(stderr, "cheevos: http: bad URL\n");
    std::fflush(stderr);
    return false;
  }
  CURL* easy = curl_easy_init();
  if (!easy) {
    std::fprintf(stderr, "cheevos: http: curl init failed (%d)\n", static_cast<int>(CURLE_FAILED_INIT));
    std::fflush(stderr);
    return false;
  }
  std::string ca_file;
  {
    std::lock_guard<std::mutex> lock(g.ca_mutex);
    ca_file = g.ca_file;
  }

  std::string scratch;
  BodySink sink{body ? body : &scratch};
  curl_slist* headers = nullptr;
  if (content_type) {
    // "Name;" is curl's form for a header sent with an empty value.
    const std::string line = content_type[0] ? std::string("Content-Type: ") + content_type : "Content-Type;";
    headers = curl_slist_append(headers, line.c_str());
  } else if (post_data) {
    // Only the caller's header is added: drop curl's default form type.
    headers = curl_slist_append(headers, "Content-Type:");
  }
  if (post_data) headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(easy, CURLOPT_CURLU, parsed.handle);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, g.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (post_data) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post_data);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(std::strlen(post_data)));
  }

  const CURLcode result = curl_easy_perform(easy);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);

  // A status line came back: the response was received, whatever the body.
  if (status && (result == CURLE_OK || code != 0)) *status = static_cast<int>(code);
  if (result != CURLE_OK) {
    std::fprintf(stderr, "cheevos: http: %s: curl error %d\n", parsed.host.c_str(), static_cast<int>(result));
    std::fflush(stderr);
    return false;
  }
  return true;
}

}  // namespace platform
