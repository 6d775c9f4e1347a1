// On Windows the tests run under Wine and cannot start the development service (a Linux program) as a
// child of their own. scripts/test-windows starts one on the built-in origin for the whole run and names
// its control port in HX_TEST_DEV_SERVICE_CONTROL; each fixture brings it back to the seed. The profile's
// certificate store is taught to trust the development CA, which only a disposable profile may be.
#include <windows.h>
// winhttp.h and wincrypt.h need the types of windows.h first.
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "dev_service.h"

namespace hx::testing_support {

namespace {

std::wstring wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // addresses, paths and JSON bodies here are ASCII
}

struct Answer {
  DWORD status = 0;
  std::string body;
};

// One exchange with a loopback listener, plain or TLS; throws when there is no answer at all.
Answer exchange(int port, bool secure, const std::string& method, const std::string& path,
                const std::string& body) {
  const auto close = [](HINTERNET handle) { WinHttpCloseHandle(handle); };
  std::unique_ptr<void, decltype(close)> session(
      WinHttpOpen(L"halvex-tests", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                  WINHTTP_NO_PROXY_BYPASS, 0),
      close);
  std::unique_ptr<void, decltype(close)> connection(
      WinHttpConnect(session.get(), secure ? L"localhost" : L"127.0.0.1", static_cast<INTERNET_PORT>(port),
                     0),
      close);
  std::unique_ptr<void, decltype(close)> request(
      WinHttpOpenRequest(connection.get(), wide(method).c_str(), wide(path).c_str(), nullptr,
                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0),
      close);
  // Setting up a generated installer of gigabytes hashes it before the answer.
  WinHttpSetTimeouts(request.get(), 0, 10'000, 60'000, 60'000);
  const wchar_t* headers = L"Content-Type: application/json\r\n";
  const DWORD size = static_cast<DWORD>(body.size());
  Answer answer;
  if (!request ||
      !WinHttpSendRequest(request.get(), headers, static_cast<DWORD>(-1), const_cast<char*>(body.data()),
                          size, size, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr))
    throw std::runtime_error("the development service did not answer " + method + " " + path + " (error " +
                             std::to_string(GetLastError()) + ")");
  DWORD statusSize = sizeof(answer.status);
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &answer.status, &statusSize, WINHTTP_NO_HEADER_INDEX);
  char buffer[16384];
  DWORD got = 0;
  while (WinHttpReadData(request.get(), buffer, sizeof(buffer), &got) && got > 0)
    answer.body.append(buffer, got);
  return answer;
}

// The build host's files are on drive Z: under Wine.
std::string hostPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

void trustDevelopmentCa() {
  if (std::getenv("HX_TEST_DISPOSABLE_PROFILE") == nullptr)
    throw std::runtime_error(
        "only a disposable profile may trust the development CA: run through scripts/wine-run");
  std::ifstream file(hostPath(DevService::caFile()));
  const std::string pem{std::istreambuf_iterator<char>(file), {}};
  DWORD size = 0;
  if (pem.empty() ||
      !CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
    throw std::runtime_error("can't read the development CA " + DevService::caFile());
  std::string der(size, '\0');
  CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                       nullptr, nullptr);
  // Adding what is already there is no error.
  CertAddEncodedCertificateToSystemStoreW(L"Root", reinterpret_cast<const BYTE*>(der.data()), size);
}

}  // namespace

std::string DevService::devUpdateKeyFile() {
  throw std::runtime_error("the Windows tests have no download area");
}

std::string DevService::devUpdatePublicKeyHex() {
  throw std::runtime_error("the Windows tests have no download area");
}

std::string DevService::demoInstallerFile() {
  throw std::runtime_error("the Windows tests have no download area");
}

DevService::DevService(int port, const std::string& seedFile, const std::string& certDir)
    : DevService(DevServiceOptions{.port = port, .seedFile = seedFile, .certDir = certDir}) {}

DevService::DevService(const DevServiceOptions& options) {
  const bool theSharedOne = options.port == builtInOriginPort() &&
                            (options.seedFile.empty() || options.seedFile == defaultSeedFile()) &&
                            options.certDir.empty() && options.updateKeyFile.empty() &&
                            options.downloadsDir.empty();
  if (!theSharedOne)
    throw std::runtime_error(
        "the Windows tests share the one development service that scripts/test-windows started");
  const char* controlPort = std::getenv("HX_TEST_DEV_SERVICE_CONTROL");
  if (controlPort == nullptr)
    throw std::runtime_error(
        "no development service: HX_TEST_DEV_SERVICE_CONTROL is not set (scripts/test-windows)");
  trustDevelopmentCa();
  port_ = options.port;
  controlPort_ = std::stoi(controlPort);
  control("POST", "/reset", nlohmann::json::object());
}

DevService::~DevService() {
  try {
    control("POST", "/reset", nlohmann::json::object());
  } catch (const std::exception&) {
    // The next fixture resets it again.
  }
}

nlohmann::json DevService::control(const std::string& method, const std::string& path,
                                   const nlohmann::json& body) const {
  const Answer answer = exchange(controlPort_, false, method, path, body.is_null() ? "" : body.dump());
  if (answer.status != 200)
    throw std::runtime_error("dev-service control " + method + " " + path + " failed: " + answer.body);
  return nlohmann::json::parse(answer.body);
}

std::string DevService::signIn(const std::string& email, const std::string& password) const {
  const nlohmann::json body{{"email", email}, {"password", password}};
  const Answer answer = exchange(port_, true, "POST", "/api/login", body.dump());
  if (answer.status != 200)
    return {};
  return nlohmann::json::parse(answer.body).value("token", "");
}

}  // namespace hx::testing_support
