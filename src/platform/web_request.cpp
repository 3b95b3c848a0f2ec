#include "platform/web_request.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform {

namespace {

std::mutex g_trust_mutex;
std::string g_trust_file;

struct BodySink {
  std::string* body = nullptr;
  size_t limit = 0;
  size_t received = 0;
  bool over_limit = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t bytes = size * count;
  if (bytes > sink->limit - sink->received) {
    sink->over_limit = true;
    return 0;  // ends the transfer with a write error
  }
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

bool global_ready() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result == CURLE_OK;
}

// The URL's host when it is a well-formed https URL; empty otherwise.
std::string https_host(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::string host;
  char* scheme = nullptr;
  char* name = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_HOST, &name, 0) == CURLUE_OK && std::string(scheme) == "https")
    host = name;
  curl_free(scheme);
  curl_free(name);
  return host;
}

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool web_get(const std::string& url, const std::string& user_agent, int* status, std::string* body,
             std::string* error, size_t body_limit) {
  if (!global_ready()) return fail(error, "curl init failed");
  const std::string host = https_host(url);
  if (host.empty()) return fail(error, "bad URL");
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail(error, host + ": curl error " + std::to_string(CURLE_FAILED_INIT));
  CURL* h = easy.get();
  std::string trust;
  {
    std::lock_guard<std::mutex> lock(g_trust_mutex);
    trust = g_trust_file;
  }
  BodySink sink{body, body_limit, 0, false};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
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
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body_limit));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (!trust.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, trust.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  const CURLcode result = curl_easy_perform(h);
  if (result != CURLE_OK) return fail(error, host + ": curl error " + std::to_string(static_cast<int>(result)));
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  if (status) *status = static_cast<int>(code);
  return true;
}

void web_request_trust_only(const std::string& pem_file) {
  std::lock_guard<std::mutex> lock(g_trust_mutex);
  g_trust_file = pem_file;
}

}  // namespace platform
