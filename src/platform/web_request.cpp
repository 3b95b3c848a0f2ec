/*
 * Performs one blocking HTTPS exchange per call on a libcurl handle of its own. The URL is parsed
 * first, to reject bad ones and to get the host for error messages; then headers, limits and trust
 * settings go onto the handle and the transfer runs, with write_body collecting the response
 * through a BodySink on the caller's stack. Calls share just the result of curl's global set-up
 * and the trust file name, which a mutex guards.
 */
#include "platform/web_request.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace platform {

namespace {

constexpr size_t kMaxHostLength = 255;
constexpr size_t kMaxPathLength = 2047;
constexpr size_t kMaxQueryLength = 2047;

std::mutex g_trust_mutex;
std::string g_trust_file;

struct BodySink {
  std::string* body = nullptr;
  size_t limit = 0;
  size_t received = 0;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t bytes = size * count;
  // Subtracting avoids the overflow a sum could have, and received never exceeds limit. With a
  // limit of 10 and 8 received, 2 more bytes fit and 3 are refused.
  if (bytes > sink->limit - sink->received) return 0;  // ends the transfer with a write error
  // Chunks are appended as they arrive, so a transfer that fails later leaves a partial body
  // behind.
  sink->body->append(data, bytes);
  sink->received += bytes;
  return bytes;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct HeaderDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

CURLcode global_result() {
  // The static makes the first caller run the set-up while others wait; later calls reuse its
  // result, a failure included.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

size_t part_length(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  // A URL without this part, such as one with no query, counts as length 0.
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return 0;
  const size_t length = std::strlen(text);
  curl_free(text);
  return length;
}

// The URL's host when it is a well-formed https URL within the limits;
// empty otherwise.
std::string https_host(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::string host;
  char* scheme = nullptr;
  char* name = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_HOST, &name, 0) == CURLUE_OK && std::string(scheme) == "https")
    host = name;
  // Both pointers may still be null here, which curl_free accepts.
  curl_free(scheme);
  curl_free(name);
  if (host.size() > kMaxHostLength || part_length(parsed.get(), CURLUPART_PATH) > kMaxPathLength ||
      part_length(parsed.get(), CURLUPART_QUERY) > kMaxQueryLength)
    return {};
  return host;
}

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool web_request(const std::string& url, const char* post_data, const char* content_type,
                 const std::string& user_agent, int* status, std::string* body, std::string* error,
                 size_t body_limit) {
  if (global_result() != CURLE_OK)
    return fail(error, "curl init failed (" + std::to_string(static_cast<int>(global_result())) + ")");
  const std::string host = https_host(url);
  if (host.empty()) return fail(error, "bad URL");
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail(error, "curl init failed (" + std::to_string(static_cast<int>(CURLE_FAILED_INIT)) + ")");
  CURL* h = easy.get();
  std::string trust;
  {
    // The name is copied so that the lock is not held during the transfer; a later change affects
    // only requests that have not yet reached this point.
    std::lock_guard<std::mutex> lock(g_trust_mutex);
    trust = g_trust_file;
  }
  // Takes the body when the caller wants none, so the size limit applies all the same.
  std::string scratch;
  BodySink sink{body ? body : &scratch, body_limit, 0};
  curl_slist* headers = nullptr;
  if (content_type) {
    // "Name;" is curl's form for a header sent with an empty value.
    const std::string line = content_type[0] ? std::string("Content-Type: ") + content_type : "Content-Type;";
    headers = curl_slist_append(headers, line.c_str());
  } else if (post_data) {
    // Only the caller's header is added: no form type of curl's own.
    headers = curl_slist_append(headers, "Content-Type:");
  }
  // A header name without a value removes curl's own header, so a larger POST does not wait for a
  // "100 Continue" answer.
  if (post_data) headers = curl_slist_append(headers, "Expect:");
  // curl does not copy the list, so it has to stay alive until the transfer is over.
  const std::unique_ptr<curl_slist, HeaderDeleter> header_list(headers);

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  if (post_data) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // curl keeps this pointer without copying the text; the caller's buffer must stay unchanged
    // until the call returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, post_data);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(std::strlen(post_data)));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // other threads may be running
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  // Refuses a body whose announced length is over the limit before reading it; write_body counts
  // the bytes that really arrive, announced or not.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body_limit));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (!trust.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, trust.c_str());
    // Clears curl's default certificate directory, which would otherwise be consulted besides the
    // file.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  const CURLcode result = curl_easy_perform(h);
  long code = 0;
  // The code stays 0 when no status line arrived, for example after a failed connection.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  // A status line came back: the response was received, whatever its body.
  if (status && (result == CURLE_OK || code != 0)) *status = static_cast<int>(code);
  if (result != CURLE_OK) return fail(error, host + ": curl error " + std::to_string(static_cast<int>(result)));
  return true;
}

bool web_get(const std::string& url, const std::string& user_agent, int* status, std::string* body,
             std::string* error, size_t body_limit) {
  return web_request(url, nullptr, nullptr, user_agent, status, body, error, body_limit);
}

void web_request_trust_only(const std::string& pem_file) {
  std::lock_guard<std::mutex> lock(g_trust_mutex);
  g_trust_file = pem_file;
}

}  // namespace platform
