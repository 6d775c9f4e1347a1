// The credential store on the Secret Service: one item per target, found by its "target" attribute.
#include <libsecret/secret.h>

#include <string>

#include "platform/credential_store.h"
#include "platform/platform_names.h"

namespace hx::platform {

namespace {

const SecretSchema* halvexSchema() {
  // Static, because callers get a pointer to it. The entry with a null name ends the attribute
  // list.
  static const SecretSchema schema = {
      "org.halvex.Account",
      SECRET_SCHEMA_NONE,
      {
          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return &schema;
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view target) override {
    const std::string key(target);
    GError* error = nullptr;
    // A null value means either no match or a failed lookup, and only the error tells them apart;
    // both end as nullopt here.
    SecretValue* value =
        secret_password_lookup_binary_sync(halvexSchema(), nullptr, &error, "target", key.c_str(), nullptr);
    if (error != nullptr) {
      g_error_free(error);
      return std::nullopt;
    }
    if (value == nullptr)
      return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied by length while the value is still held, since the bytes belong to it and go with its
    // last reference.
    std::string secret(bytes, length);
    secret_value_unref(value);
    return secret;
  }

  Outcome write(std::string_view target, std::string_view label, std::string_view secret) override {
    const std::string key(target);
    const std::string title(label);
    // The value takes its own copy, and the explicit size means the secret needs no terminating
    // null.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    // Storing under a target that already has an item replaces that item, as the attributes are
    // the same.
    const gboolean stored =
        secret_password_store_binary_sync(halvexSchema(), SECRET_COLLECTION_DEFAULT, title.c_str(), value,
                                          nullptr, &error, "target", key.c_str(), nullptr);
    secret_value_unref(value);
    if (stored && error == nullptr)
      return {};
    // The message is copied into a string before the error that owns it is freed.
    std::string reason = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr)
      g_error_free(error);
    return failure(std::string(credentialStoreName()) + " refused the session: " + reason);
  }

  // Reports nothing to the caller: an error is freed and dropped.
  void remove(std::string_view target) override {
    const std::string key(target);
    GError* error = nullptr;
    secret_password_clear_sync(halvexSchema(), nullptr, &error, "target", key.c_str(), nullptr);
    if (error != nullptr)
      g_error_free(error);
  }
};

}  // namespace

// The store is built on the first call, and every caller shares that one instance.
CredentialStore& systemCredentialStore() {
  static SecretServiceStore store;
  return store;
}

}  // namespace hx::platform
