#pragma once
// Generic password items by service and account, kept in a private file
// store outside the app home (so removing the app home keeps them).
// Store: $XDG_DATA_HOME/kalmora-keychain/items.json (else under the
// account's ~/.local/share), folder 0700, file 0600.

#include <optional>
#include <string>

enum class KeychainStatus {
  Success,
  ItemNotFound,   // no such item (or no store yet)
  DuplicateItem,  // stored without updating, and the item exists
  ReadFailed,     // the store exists but cannot be read or parsed
  WriteFailed,
  BadParameter,   // empty account or service, or text to store that is not UTF-8
};

const char* KeychainStatus_description(KeychainStatus status);

class KeychainAccessor {
 public:
  // The password of the item, or nullopt. *status tells an absent item
  // (ItemNotFound) from a store that could not be read (ReadFailed).
  static std::optional<std::string> passwordForAccount(const std::string& account, const std::string& service,
                                                       KeychainStatus* status = nullptr);
  static bool storePassword(const std::string& account, const std::string& password, const std::string& service,
                            bool updateExisting, KeychainStatus* status = nullptr);
  static bool deleteItem(const std::string& account, const std::string& service, KeychainStatus* status = nullptr);

  // The folder of the store.
  static std::string storeFolder();
};
