// The credential store on Credential Manager: one generic credential per target name.
#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <wincred.h>

#include <string>

#include "platform/credential_store.h"
#include "platform/platform_names.h"
#include "platform/windows/wide_text.h"

namespace hx::platform {

namespace {

class CredentialManagerStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view target) override {
    const std::wstring name = wideText(target);
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &credential))
      return std::nullopt;
    std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                       credential->CredentialBlobSize);
    CredFree(credential);
    return secret;
  }

  // The label has no place here: the credential carries no comment, user name, alias or attribute.
  Outcome write(std::string_view target, std::string_view, std::string_view secret) override {
    std::wstring name = wideText(target);
    std::string blob(secret);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool stored = CredWriteW(&credential, 0);
    const DWORD error = stored ? 0 : GetLastError();
    SecureZeroMemory(blob.data(), blob.size());
    if (stored)
      return {};
    return failure(std::string(credentialStoreName()) + " refused the session: " + systemErrorText(error));
  }

  void remove(std::string_view target) override {
    const std::wstring name = wideText(target);
    CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0);
  }
};

}  // namespace

CredentialStore& systemCredentialStore() {
  static CredentialManagerStore store;
  return store;
}

}  // namespace hx::platform
