// The registry's handle classes: RegKeyImpl and RegValueImpl each stand for one node of
// the registry tree and turn the handle operations into node operations and errors.
#pragma once

#include <memory>

#include "core/common/registry/linux/registry_node.h"
#include "core/include/common/registry/registry.h"

namespace Common::Registry {

class RegKeyImpl final : public RegKey {
 public:
  explicit RegKeyImpl(std::shared_ptr<Node> node) : node_(std::move(node)) {}

  Error GetName(std::u16string& name) override;
  std::unique_ptr<ValueIterator> CreateValueIterator() override;
  std::unique_ptr<KeyIterator> CreateKeyIterator() override;
  Error CreateValue(const char16_t* name, std::unique_ptr<RegValue>& value) override;
  Error OpenValue(const char16_t* name, std::unique_ptr<RegValue>& value) override;
  Error DeleteValue(const char16_t* name) override;
  Error CreateSubkey(const char16_t* path, std::unique_ptr<RegKey>& key) override;
  Error OpenSubkey(const char16_t* path, std::unique_ptr<RegKey>& key) override;
  Error DeleteSubkey(const char16_t* path) override;
  Error DeleteSubkeyTree(const char16_t* path) override;

 private:
  std::shared_ptr<Node> node_;
};

class RegValueImpl final : public RegValue {
 public:
  explicit RegValueImpl(std::shared_ptr<Node> node) : node_(std::move(node)) {}

  Error GetValue(RegistryValue& value, bool option) override;
  Error SetValue(const RegistryValue& value) override;
  Error GetName(std::u16string& name) override;

 private:
  std::shared_ptr<Node> node_;
};

}  // namespace Common::Registry
