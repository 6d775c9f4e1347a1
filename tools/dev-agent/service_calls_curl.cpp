// The stand-in's HTTPS calls on libcurl.
#include <curl/curl.h>

#include "build_settings.h"
#include "service_calls.h"

namespace hx::devagent {

using nlohmann::json;

void prepareServiceCalls() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

namespace {

// libcurl may call this several times for one answer, with pieces that have no terminating null.
// Returning a count other than the one given would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

}  // namespace

Answer callService(const std::string& path, const std::optional<json>& body, const std::string& bearer) {
  Answer answer;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    answer.failure = "cannot start the HTTPS client";
    return answer;
  }
  const std::string url = serviceOrigin() + path;
  const std::string text = body ? body->dump() : "";
  const std::string authorization = "Authorization: Bearer " + bearer;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (!bearer.empty())
    headers = curl_slist_append(headers, authorization.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Without POSTFIELDS libcurl keeps its default method, GET.
  if (body) {
    // libcurl stores only this pointer, so text has to live until curl_easy_perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!hx::settings::kDevCaFile.empty()) {
    const std::string ca(hx::settings::kDevCaFile);
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  }
  const CURLcode result = curl_easy_perform(curl);
  // An HTTP error such as 404 is still CURLE_OK and arrives as a status. Only a broken transfer
  // fills failure, and status then stays 0 even if part of a body was collected.
  if (result == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  else
    answer.failure = curl_easy_strerror(result);
  // The handle only points to the list, so it is freed after the transfer.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

}  // namespace hx::devagent
