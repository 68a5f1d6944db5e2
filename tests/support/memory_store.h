// A settings store kept in memory, for tests of Serialize/UnSerialize. Sections keep their
// creation order; encoded values are kept scrambled so tests can check that they never
// sit in the store as plain text.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/serializer.h"

namespace qvtest {

class MemoryStore : public CQVSerializer {
 public:
  struct Section {
    std::vector<std::pair<std::u16string, std::unique_ptr<Section>>> children;
    std::map<std::u16string, int> ints;
    std::map<std::u16string, std::u16string> strings;
    std::map<std::u16string, bool> encoded;

    // Same values and the same children in the same order.
    bool operator==(const Section& o) const {
      if (ints != o.ints || strings != o.strings || encoded != o.encoded) return false;
      if (children.size() != o.children.size()) return false;
      for (size_t i = 0; i < children.size(); ++i)
        if (children[i].first != o.children[i].first || !(*children[i].second == *o.children[i].second)) return false;
      return true;
    }

    Section* Child(const std::u16string& name) const {
      for (const auto& [n, s] : children)
        if (n == name) return s.get();
      return nullptr;
    }
  };

  MemoryStore() { path_.push_back(&root_); }

  std::vector<std::u16string> GetSectionNames() override {
    std::vector<std::u16string> names;
    for (const auto& c : Current()->children) names.push_back(c.first);
    return names;
  }
  int HasSection(const std::u16string& name) override { return Current()->Child(name) ? 1 : 0; }
  void EnterSection(const std::u16string& name, int create) override {
    ++sectionCalls_;
    Section* child = Current()->Child(name);
    if (!child) {
      auto made = std::make_unique<Section>();
      child = made.get();
      if (create) {
        Current()->children.emplace_back(name, std::move(made));
      } else {
        // Entered but not stored: every read returns its default.
        detached_.push_back(std::move(made));
      }
    }
    path_.push_back(child);
  }
  void LeaveSection() override {
    ++sectionCalls_;
    if (path_.size() <= 1) throw std::logic_error("LeaveSection without EnterSection");
    path_.pop_back();
  }
  void RemoveSection(const std::u16string& name) override {
    ++sectionCalls_;
    auto& c = Current()->children;
    for (auto it = c.begin(); it != c.end(); ++it)
      if (it->first == name) {
        c.erase(it);
        return;
      }
  }
  int ReadInt(const std::u16string& name, int defaultValue) override {
    auto it = Current()->ints.find(name);
    return it == Current()->ints.end() ? defaultValue : it->second;
  }
  std::u16string ReadString(const std::u16string& name, const std::u16string& defaultValue, int encoded) override {
    auto it = Current()->strings.find(name);
    if (it == Current()->strings.end()) return defaultValue;
    return encoded ? Scramble(it->second) : it->second;
  }
  void WriteInt(const std::u16string& name, int value) override { Current()->ints[name] = value; }
  void WriteString(const std::u16string& name, const std::u16string& value, int encoded) override {
    Current()->strings[name] = encoded ? Scramble(value) : value;
    Current()->encoded[name] = encoded != 0;
  }

  // Depth of the current section (0 at the root): Serialize/UnSerialize must leave it as found.
  size_t Depth() const { return path_.size() - 1; }
  const Section& Root() const { return root_; }
  // For tests that change a stored value behind the reader's back.
  Section& Root() { return root_; }
  // How often a section was entered, left or removed: settings that belong in the caller's
  // section must leave it at 0.
  int SectionCalls() const { return sectionCalls_; }
  // The section at a path of names from the root, or null.
  const Section* At(const std::vector<std::u16string>& names) const {
    const Section* s = &root_;
    for (const auto& n : names) {
      if (!s) return nullptr;
      s = s->Child(n);
    }
    return s;
  }
  // True when some stored string, anywhere, contains the text.
  bool ContainsText(const std::u16string& text) const { return Contains(root_, text); }

 private:
  static std::u16string Scramble(std::u16string v) {
    for (auto& c : v) c = static_cast<char16_t>(c ^ 0x5a5a);
    return v;
  }
  static bool Contains(const Section& s, const std::u16string& text) {
    for (const auto& [k, v] : s.strings)
      if (v.find(text) != std::u16string::npos) return true;
    for (const auto& c : s.children)
      if (Contains(*c.second, text)) return true;
    return false;
  }
  Section* Current() { return path_.back(); }

  Section root_;
  std::vector<Section*> path_;
  std::vector<std::unique_ptr<Section>> detached_;
  int sectionCalls_ = 0;
};

}  // namespace qvtest
