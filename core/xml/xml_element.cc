// The element tree: attribute access, inserting and removing children, and the
// whole-tree walks (destroy, depth, copy, compare), all without recursion.
#include "core/xml/xml_element.h"

#include <utility>

namespace Common {

XmlElement::~XmlElement() {
  if (children.empty()) return;
  // Children are taken over one level at a time, so no destructor below this one
  // ever sees a child of its own.
  std::vector<std::unique_ptr<XmlElement>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<XmlElement> element = std::move(pending.back());
    pending.pop_back();
    for (auto& child : element->children) pending.push_back(std::move(child));
    element->children.clear();
  }
}

void XmlAttributes::SortAppended() {
  auto byName = [](const value_type& a, const value_type& b) { return a.first < b.first; };
  // Documents written by the library list attributes in order already.
  if (!std::is_sorted(items_.begin(), items_.end(), byName)) {
    std::stable_sort(items_.begin(), items_.end(), byName);
  }
  auto sameName = [](const value_type& a, const value_type& b) { return a.first == b.first; };
  items_.erase(std::unique(items_.begin(), items_.end(), sameName), items_.end());
}

std::u16string GetElementAttribute(const XmlElement& element, std::string_view name,
                                   std::u16string_view fallback) {
  auto it = element.attributes.find(name);
  return it != element.attributes.end() ? it->second : std::u16string(fallback);
}

void SetElementAttribute(XmlElement& element, std::string_view name, std::u16string value) {
  element.attributes.insert_or_assign(name, std::move(value));
}

XmlElement* InsertChildElement(XmlElement& element, size_t k, std::unique_ptr<XmlElement> child) {
  if (k > element.texts.size()) k = element.texts.size();
  XmlElement* inserted = child.get();
  child->parent = &element;
  element.texts.insert(element.texts.begin() + static_cast<std::ptrdiff_t>(k), std::u16string());
  const size_t index = k == 0 ? 0 : k - 1;
  element.children.insert(element.children.begin() + static_cast<std::ptrdiff_t>(index),
                          std::move(child));
  return inserted;
}

XmlElement* AppendChildElement(XmlElement& element, std::unique_ptr<XmlElement> child) {
  child->parent = &element;
  if (element.children.capacity() == 0) element.children.reserve(4);
  element.children.push_back(std::move(child));
  element.texts.emplace_back();
  return element.children.back().get();
}

std::unique_ptr<XmlElement> RemoveChildElement(XmlElement& element, const XmlElement* child) {
  size_t j = 0;
  while (j < element.children.size() && element.children[j].get() != child) ++j;
  if (j == element.children.size()) return nullptr;

  std::u16string& before = element.texts[j];
  std::u16string& after = element.texts[j + 1];
  const bool afterIsLast = j + 2 == element.texts.size();
  if (j == 0 && before.empty() && !after.empty() && after.front() == u' ') after.erase(0, 1);
  if (!before.empty() && before.back() == u' ' &&
      ((!after.empty() && after.front() == u' ') || (after.empty() && afterIsLast))) {
    before.pop_back();
  }
  before += after;

  std::unique_ptr<XmlElement> removed = std::move(element.children[j]);
  element.children.erase(element.children.begin() + static_cast<std::ptrdiff_t>(j));
  element.texts.erase(element.texts.begin() + static_cast<std::ptrdiff_t>(j + 1));
  removed->parent = nullptr;
  return removed;
}

size_t ElementDepth(const XmlElement& element) {
  size_t deepest = 0;
  std::vector<std::pair<const XmlElement*, size_t>> pending{{&element, 1}};
  while (!pending.empty()) {
    auto [current, depth] = pending.back();
    pending.pop_back();
    if (depth > deepest) deepest = depth;
    for (const auto& child : current->children) pending.emplace_back(child.get(), depth + 1);
  }
  return deepest;
}

std::unique_ptr<XmlElement> CloneElement(const XmlElement& element) {
  auto copy = std::make_unique<XmlElement>(element.name);
  struct Step {
    const XmlElement* from;
    XmlElement* to;
    size_t depth;
  };
  std::vector<Step> pending{{&element, copy.get(), 1}};
  while (!pending.empty()) {
    Step step = pending.back();
    pending.pop_back();
    if (step.depth > kMaxXmlDepth) return nullptr;
    step.to->attributes = step.from->attributes;
    step.to->texts = step.from->texts;
    step.to->children.reserve(step.from->children.size());
    for (const auto& child : step.from->children) {
      auto childCopy = std::make_unique<XmlElement>(child->name);
      childCopy->parent = step.to;
      pending.push_back({child.get(), childCopy.get(), step.depth + 1});
      step.to->children.push_back(std::move(childCopy));
    }
  }
  return copy;
}

bool ElementsEqual(const XmlElement& a, const XmlElement& b) {
  std::vector<std::pair<const XmlElement*, const XmlElement*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->name != y->name || x->attributes != y->attributes || x->texts != y->texts ||
        x->children.size() != y->children.size()) {
      return false;
    }
    for (size_t i = 0; i < x->children.size(); ++i) {
      pending.emplace_back(x->children[i].get(), y->children[i].get());
    }
  }
  return true;
}

}  // namespace Common
