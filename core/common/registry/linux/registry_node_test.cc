// The node tree over an in-memory stand-in for storage: finding, holding, opening and
// deleting children, sharing of nodes, deletion of cached subtrees, the depth bound,
// the order in which items die, and the lock order under several threads.
#include "core/common/registry/linux/registry_node.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/common/registry/linux/mem_item.h"
#include "core/common/registry/linux/registry_errors.h"

namespace Common::Registry {
namespace {

// Storage as a tree of entries; each parent owns its children, and items refer to
// entries without owning them, as element items do inside a document.
struct Entry {
  std::u16string name;
  bool isValue = false;
  std::u16string text;
  std::map<std::u16string, std::u16string> attributes;
  // Children sit behind unique_ptr so that an entry keeps its address when the vector grows or an
  // earlier sibling is erased; items, iterators and props hold plain references to entries and
  // rely on that.
  std::vector<std::unique_ptr<Entry>> children;
};

// The names of items as they are destroyed, with a "*" when marked deleted first.
struct DeathLog {
  // Items can die on different threads under the locks of different parents, so the log needs a
  // lock of its own.
  std::mutex mutex;
  std::vector<std::u16string> names;
};

// Refers to an entry that its parent entry owns, so the item has to be destroyed before that entry
// is erased: even the destructor still reads the entry's name.
class EntryItem : public Item {
 public:
  EntryItem(Entry& entry, DeathLog* log) : entry_(entry), log_(log) {}
  // The log entry is written at destruction, not at MarkDeleted, so the order of names is the
  // order in which items really died. A null log turns recording off.
  ~EntryItem() override {
    if (!log_) return;
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->names.push_back(markedDeleted_ ? entry_.name + u"*" : entry_.name);
  }
  std::unique_ptr<ItemIterator> CreateIterator() override;
  std::unique_ptr<ItemProps> GetProps() override;
  void MarkDeleted() override { markedDeleted_ = true; }
  // Does no search for an existing child of that name, because TryHoldChild creates only after its
  // own search has failed. The name is stored exactly as the caller spelled it.
  Error CreateSubitem(ItemKind kind, std::u16string_view name, std::unique_ptr<Item>& item) override {
    auto child = std::make_unique<Entry>();
    child->name = name;
    child->isValue = kind == ItemKind::kValue;
    // The item binds to the heap entry before the pointer moves into the list; moving the
    // unique_ptr does not move the entry, so the reference stays good.
    item = std::make_unique<EntryItem>(*child, log_);
    entry_.children.push_back(std::move(child));
    return Success();
  }

 private:
  friend class EntryIterator;
  Entry& entry_;
  DeathLog* log_;
  bool markedDeleted_ = false;
};

// A plain index into the children, not a vector iterator, so a change to the list cannot leave it
// dangling. It may however come to stand on a different child, which Resync detects through the
// wanted kind and name.
class EntryIterator : public ItemIterator {
 public:
  EntryIterator(Entry& entry, DeathLog* log) : entry_(entry), log_(log) {}
  void Next() override { ++position_; }
  bool IsValid() const override { return position_ < entry_.children.size(); }
  // Like IsValue, Open and Delete, this indexes without a check, so the position must be valid;
  // ChildRef tests IsValid under the parent's lock first.
  std::u16string GetName() const override { return entry_.children[position_]->name; }
  bool IsValue() const override { return entry_.children[position_]->isValue; }
  Error Open(std::unique_ptr<Item>& item) override {
    item = std::make_unique<EntryItem>(*entry_.children[position_], log_);
    return Success();
  }
  Error Delete() override {
    // Frees the entry with its whole subtree and moves later siblings down one place. Open items
    // below it must be gone by now, which is why Delete marks the cached nodes before it calls
    // this.
    entry_.children.erase(entry_.children.begin() + std::ptrdiff_t(position_));
    return Success();
  }

 private:
  Entry& entry_;
  DeathLog* log_;
  size_t position_ = 0;
};

class EntryProps : public ItemProps {
 public:
  explicit EntryProps(Entry& entry) : entry_(entry) {}
  std::u16string GetAttribute(std::u16string_view name) const override {
    const auto found = entry_.attributes.find(std::u16string(name));
    // A missing attribute reads the same as one set to an empty string.
    return found == entry_.attributes.end() ? std::u16string() : found->second;
  }
  void SetAttribute(std::u16string_view name, std::u16string value) override {
    entry_.attributes[std::u16string(name)] = std::move(value);
  }
  std::u16string GetText() const override { return entry_.text; }
  void SetText(std::u16string value) override { entry_.text = std::move(value); }

 private:
  Entry& entry_;
};

// Defined down here because EntryIterator has to be complete. Values get an iterator too, over an
// empty list, so looking below a value finds nothing.
std::unique_ptr<ItemIterator> EntryItem::CreateIterator() {
  return std::make_unique<EntryIterator>(entry_, log_);
}
std::unique_ptr<ItemProps> EntryItem::GetProps() {
  // Keys answer null, which makes PropsLock::Create return null for them.
  return entry_.isValue ? std::make_unique<EntryProps>(entry_) : nullptr;
}

class RegistryNodeTest : public testing::Test {
 protected:
  // Storage: keys Alpha (with value V and key Inner) and beta, and a value Alpha.
  void SetUp() override {
    storage_.name = u"root";
    root_ = Node::Create(u"root", ItemKind::kKey, nullptr, std::make_unique<EntryItem>(storage_, &deaths_));
    Hold(root_, ItemKind::kKey, u"Alpha");
    // The returned nodes are temporaries that die at the end of each statement. What they created
    // stays in storage, so each line reopens Alpha as a new node.
    Hold(Hold(root_, ItemKind::kKey, u"Alpha"), ItemKind::kValue, u"V");
    Hold(Hold(root_, ItemKind::kKey, u"Alpha"), ItemKind::kKey, u"Inner");
    Hold(root_, ItemKind::kKey, u"beta");
    Hold(root_, ItemKind::kValue, u"Alpha");
    // Building the tree logged a death for each temporary node; tests start from an empty log.
    deaths_.names.clear();
  }

  // Opens or creates the child and fails the test on an error. The caller must keep the result, or
  // the node dies at once.
  std::shared_ptr<Node> Hold(const std::shared_ptr<Node>& node, ItemKind kind, std::u16string_view name,
                             bool* existed = nullptr) {
    std::shared_ptr<Node> child;
    bool wasThere = false;
    const Error error = TryHoldChild(node, kind, name, child, wasThere);
    EXPECT_FALSE(error.Failed());
    if (existed) *existed = wasThere;
    return child;
  }

  // Null means only that FindChild found nothing; an error while opening a child that was found
  // fails the test instead.
  std::shared_ptr<Node> Find(std::u16string_view path, ItemKind kind = ItemKind::kKey) {
    std::unique_ptr<ChildRef> ref = FindChild(root_, kind, path);
    if (!ref) return nullptr;
    std::shared_ptr<Node> node;
    EXPECT_FALSE(GetNode(*ref, node).Failed());
    return node;
  }

  // Declared before root_ so that they are destroyed after it: the root's item reads its entry's
  // name and writes to the log as it dies.
  Entry storage_;
  DeathLog deaths_;
  std::shared_ptr<Node> root_;
};

TEST_F(RegistryNodeTest, FindChildWalksPathsCaseInsensitively) {
  struct Case {
    std::u16string path;
    ItemKind kind;
    const char16_t* found;  // stored name, or null for not found
  };
  const Case cases[] = {
      {u"alpha", ItemKind::kKey, u"Alpha"},
      {u"ALPHA\\", ItemKind::kKey, u"Alpha"},
      {u"Alpha\\inner", ItemKind::kKey, u"Inner"},
      {u"Alpha\\INNER\\", ItemKind::kKey, u"Inner"},
      {u"alpha", ItemKind::kValue, u"Alpha"},
      {u"Alpha\\V", ItemKind::kValue, nullptr},  // values are named by one component
      {u"Alpha\\V", ItemKind::kKey, nullptr},    // a value is not a key
      {u"Beta", ItemKind::kKey, u"beta"},
      {u"\\Alpha", ItemKind::kKey, nullptr},     // an empty component names an empty name
      {u"", ItemKind::kKey, nullptr},
      {u"Gamma", ItemKind::kKey, nullptr},
      {u"Alpha\\Gamma\\Inner", ItemKind::kKey, nullptr},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<ChildRef> ref = FindChild(root_, c.kind, c.path);
    ASSERT_EQ(ref != nullptr, c.found != nullptr) << std::string(c.path.begin(), c.path.end());
    if (!ref) continue;
    EXPECT_EQ(ref->GetName(), c.found);
    EXPECT_EQ(ref->IsValue(), c.kind == ItemKind::kValue);
  }
}

TEST_F(RegistryNodeTest, OpenNodesAreSharedUntilTheLastHolderGoes) {
  bool existed = false;
  std::shared_ptr<Node> first = Hold(root_, ItemKind::kKey, u"ALPHA", &existed);
  EXPECT_TRUE(existed);
  // The node takes its name from storage, not from the spelling used to ask for it.
  EXPECT_EQ(first->Name(), u"Alpha");
  EXPECT_EQ(Find(u"alpha"), first);
  // The cache files the two under kAlpha and vAlpha, so a key and a value of one name never share
  // a node.
  const std::shared_ptr<Node> value = Find(u"alpha", ItemKind::kValue);
  EXPECT_NE(value, first);

  // No other holder is left, so the destructor runs here. The log shows Alpha without a star
  // because the node was dropped, not deleted, and the value of that name is still held.
  first.reset();
  EXPECT_EQ(deaths_.names, std::vector<std::u16string>{u"Alpha"});
  std::shared_ptr<Node> fresh = Find(u"Alpha");
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->IsDeleted());
  EXPECT_EQ(Find(u"Alpha"), fresh);
}

TEST_F(RegistryNodeTest, TryHoldChildCreatesOnceAndKeepsTheCallersName) {
  bool existed = true;
  std::shared_ptr<Node> made = Hold(root_, ItemKind::kValue, u"New", &existed);
  EXPECT_FALSE(existed);
  EXPECT_EQ(made->Name(), u"New");
  EXPECT_EQ(storage_.children.back()->name, u"New");
  EXPECT_EQ(Hold(root_, ItemKind::kValue, u"NEW", &existed), made);
  EXPECT_TRUE(existed);
  // The search matches kind as well as name, so the value New does not count as the key new, and a
  // second entry is created.
  EXPECT_NE(Hold(root_, ItemKind::kKey, u"new", &existed), made);
  EXPECT_FALSE(existed);
}

TEST_F(RegistryNodeTest, DeletingAKeyMarksEveryOpenNodeBelowItDeleted) {
  std::shared_ptr<Node> alpha = Find(u"Alpha");
  std::shared_ptr<Node> inner = Find(u"Alpha\\Inner");
  std::unique_ptr<ChildRef> value = FindChild(alpha, ItemKind::kValue, u"v");
  std::unique_ptr<PropsLock> props;
  {
    // The scope ends the last hold on V's node, so V is not open when Alpha is deleted and does
    // not appear among the deaths checked below.
    std::shared_ptr<Node> valueNode;
    ASSERT_FALSE(GetNode(*value, valueNode).Failed());
    props = PropsLock::Create(valueNode);
    ASSERT_NE(props, nullptr);
    props->Props().SetText(u"\"1\"");
    // Releases the locks of the value and of alpha before valueNode goes, whose destructor takes
    // alpha's lock again.
    props.reset();
  }
  std::unique_ptr<ChildRef> children = ChildRef::Create(alpha);
  ASSERT_TRUE(children->IsValid());

  std::unique_ptr<ChildRef> ref = FindChild(root_, ItemKind::kKey, u"alpha");
  deaths_.names.clear();
  ASSERT_FALSE(Delete(*ref).Failed());
  // The items died at once, children before their parent.
  EXPECT_EQ(deaths_.names, (std::vector<std::u16string>{u"Inner*", u"Alpha*"}));
  EXPECT_TRUE(alpha->IsDeleted());
  EXPECT_TRUE(inner->IsDeleted());
  EXPECT_EQ(Find(u"Alpha"), nullptr);
  EXPECT_EQ(Find(u"Alpha", ItemKind::kValue)->Name(), u"Alpha");

  // Every way into the deleted key now fails or finds nothing.
  EXPECT_FALSE(children->IsValid());
  EXPECT_EQ(children->GetName(), u"");
  children->Next();
  std::shared_ptr<Node> none;
  // The deleted parent is tested before the position is looked up again, hence kDeletedItem and
  // not kDeletedIterator.
  EXPECT_EQ(GetNode(*children, none).Code(), Code::kDeletedItem);
  EXPECT_EQ(GetNode(*value, none).Code(), Code::kDeletedItem);
  EXPECT_EQ(none, nullptr);
  bool existed = false;
  EXPECT_EQ(TryHoldChild(inner, ItemKind::kKey, u"x", none, existed).Code(), Code::kDeletedItem);
  EXPECT_EQ(ChildRef::Create(alpha), nullptr);
  EXPECT_EQ(FindChild(alpha, ItemKind::kKey, u"Inner"), nullptr);
  EXPECT_EQ(Delete(*value).Code(), Code::kDeletedItem);
  // The name is the node's own copy, so it can still be read after the item and the entry have
  // gone.
  EXPECT_EQ(alpha->Name(), u"Alpha");
}

TEST_F(RegistryNodeTest, DeleteOfAnAlreadyDeletedOpenNodeFails) {
  std::shared_ptr<Node> beta = Find(u"beta");
  std::unique_ptr<ChildRef> first = FindChild(root_, ItemKind::kKey, u"beta");
  // Destroys the item only: the entry stays in storage and the held node stays in root's cache, so
  // Delete still finds both and stops at the deleted node.
  MarkDeleted(beta);
  const Error error = Delete(*first);
  EXPECT_EQ(error.Code(), Code::kDeletedItem);
  EXPECT_STREQ(error.First()->location.function, "Delete");
}

TEST_F(RegistryNodeTest, PositionsFindTheirChildAgainAfterTheListChanged) {
  std::unique_ptr<ChildRef> beta = FindChild(root_, ItemKind::kKey, u"beta");
  std::unique_ptr<ChildRef> alpha = FindChild(root_, ItemKind::kKey, u"Alpha");
  // The list goes from Alpha, beta, value Alpha to beta, value Alpha. Index 1, where beta was
  // found, now holds the value, so GetNode has to search anew and finds beta at 0.
  ASSERT_FALSE(Delete(*alpha).Failed());  // beta's position shifts down by one

  std::shared_ptr<Node> node;
  ASSERT_FALSE(GetNode(*beta, node).Failed());
  EXPECT_EQ(node->Name(), u"beta");
  ASSERT_FALSE(Delete(*beta).Failed());
  ASSERT_EQ(storage_.children.size(), 1u);
  EXPECT_EQ(storage_.children[0]->name, u"Alpha");
  EXPECT_TRUE(storage_.children[0]->isValue);
  // A child that is gone by now counts as deleted; opening it does not.
  EXPECT_FALSE(Delete(*beta).Failed());
  EXPECT_EQ(GetNode(*beta, node).Code(), Code::kDeletedIterator);
}

// A node whose last holder has gone on another thread, but whose destructor still waits
// for the parent's lock, is finished by whoever holds that lock before it touches the
// same storage: deleted when deleting, so its item never outlives the removal.
TEST_F(RegistryNodeTest, DyingNodesFinishBeforeTheirStorageIsTouchedAgain) {
  // Reopening comes first because the deleting round removes beta from storage.
  for (const bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "delete" : "reopen");
    std::shared_ptr<Node> beta = Find(u"beta");
    const std::weak_ptr<Node> watch = beta;
    // Held by this thread so that the dropper's destructor blocks on it. The mutex is recursive,
    // so the calls below can still lock the root here.
    std::unique_lock<std::recursive_mutex> parentLock(root_->Mutex());
    std::thread dropper([held = std::move(beta)]() mutable { held.reset(); });
    while (!watch.expired()) std::this_thread::yield();
    deaths_.names.clear();

    std::unique_ptr<ChildRef> ref = FindChild(root_, ItemKind::kKey, u"beta");
    ASSERT_NE(ref, nullptr);
    if (deleting) {
      ASSERT_FALSE(Delete(*ref).Failed());
      EXPECT_EQ(deaths_.names, std::vector<std::u16string>{u"beta*"});
    } else {
      std::shared_ptr<Node> fresh;
      ASSERT_FALSE(GetNode(*ref, fresh).Failed());
      EXPECT_EQ(deaths_.names, std::vector<std::u16string>{u"beta"});
      EXPECT_FALSE(fresh->IsDeleted());
    }
    parentLock.unlock();
    dropper.join();
    // Reopening logs beta twice, once for the dying node and once for fresh at the end of its
    // block. Deleting logs it once. The dropper's destructor adds nothing, as its item was already
    // destroyed.
    EXPECT_EQ(deaths_.names.size(), deleting ? 1u : 2u);
  }
}

TEST_F(RegistryNodeTest, NodesStopAtTheDepthBound) {
  std::vector<std::shared_ptr<Node>> chain{root_};
  std::u16string path;
  // Ends with a node at exactly kMaxNodeDepth, and path then names it with that many components,
  // each followed by a backslash.
  while (chain.back()->Depth() < kMaxNodeDepth) {
    chain.push_back(Hold(chain.back(), ItemKind::kKey, u"k"));
    path += u"k\\";
  }
  std::shared_ptr<Node> child;
  bool existed = false;
  // The bound is checked before storage is asked to create anything, so no entry is left behind by
  // the refusal.
  const Error tooDeep = TryHoldChild(chain.back(), ItemKind::kKey, u"k", child, existed);
  EXPECT_EQ(tooDeep.Code(), Code::kNotSupported);
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(FindChild(root_, ItemKind::kKey, path + u"k"), nullptr);
  EXPECT_NE(FindChild(root_, ItemKind::kKey, path), nullptr);

  // Deleting the whole chain, and dropping it, stay within the bound too.
  std::shared_ptr<Node> top = chain[1];
  // Each node holds its parent, so releasing the chain can run destructors nested inside one
  // another, up to top, which is still held.
  chain.resize(1);
  MarkDeleted(top);
  EXPECT_TRUE(top->IsDeleted());
}

// A factory that is never asked: the map below has no directory mappings.
class NoFab : public ItemFab {
 public:
  Error Create(const RegistryDirInitializer&, std::unique_ptr<Item>&) override {
    ADD_FAILURE() << "asked for a directory";
    return Success();
  }
};

TEST(RegistryNodeFixedLevelsTest, FixedLevelsOpenButRefuseChangesAfterMarkingTheOpenNode) {
  auto map = std::make_unique<RegistryMapEntry>(RegistryMapEntry{
      u"root", std::vector<RegistryMapEntry>{{u"HKEY_LOCAL_MACHINE", std::vector<RegistryMapEntry>{
                                                  {u"Software", std::vector<RegistryMapEntry>{}}}}}});
  const std::shared_ptr<Node> root =
      Node::Create(u"root", ItemKind::kKey, nullptr, std::make_unique<RootItem>(std::move(map), std::make_unique<NoFab>()));
  std::shared_ptr<Node> machine;
  std::shared_ptr<Node> software;
  bool existed = false;
  ASSERT_FALSE(TryHoldChild(root, ItemKind::kKey, u"hkey_local_machine", machine, existed).Failed());
  ASSERT_FALSE(TryHoldChild(machine, ItemKind::kKey, u"SOFTWARE", software, existed).Failed());
  EXPECT_TRUE(existed);
  EXPECT_EQ(software->Name(), u"Software");

  std::shared_ptr<Node> none;
  // Neither a new key nor a value sharing a fixed level's name can be created here; the second
  // shows that the kind counts in the lookup.
  EXPECT_EQ(TryHoldChild(machine, ItemKind::kKey, u"System", none, existed).Code(), Code::kNotSupported);
  EXPECT_EQ(TryHoldChild(machine, ItemKind::kValue, u"Software", none, existed).Code(), Code::kNotSupported);

  std::unique_ptr<ChildRef> ref = FindChild(machine, ItemKind::kKey, u"Software");
  ASSERT_NE(ref, nullptr);
  // The open node is marked before storage is asked to remove the level, so software ends up
  // deleted although the call fails.
  EXPECT_EQ(Delete(*ref).Code(), Code::kNotSupported);
  EXPECT_TRUE(software->IsDeleted());
}

// Several threads create, read, change and delete under one key at once, each taking
// locks only in the tree's order; run under ThreadSanitizer this shows the order holds
// without races or deadlocks.
TEST_F(RegistryNodeTest, ThreadsKeepTheLockOrder) {
  // Held for the whole test and never deleted, so the threads contend below a parent that stays
  // live.
  std::shared_ptr<Node> shared = Hold(root_, ItemKind::kKey, u"Shared");
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::u16string own = u"k" + std::u16string(1, char16_t(u'0' + t));
      for (int round = 0; round < kRounds; ++round) {
        std::shared_ptr<Node> key;
        bool existed = false;
        // Even rounds use the thread's own key, odd rounds the one that all threads share and
        // delete.
        if (TryHoldChild(shared, ItemKind::kKey, round % 2 ? u"Common" : own, key, existed).Failed()) {
          continue;  // deleted by a neighbour meanwhile
        }
        std::shared_ptr<Node> value;
        if (!TryHoldChild(key, ItemKind::kValue, u"v", value, existed).Failed() && value) {
          // Null when the value was deleted after it was opened. The lock ends with this block,
          // before value and key are dropped and their destructors take their parents' locks.
          if (auto props = PropsLock::Create(value)) {
            props->Props().SetAttribute(u"type", u"Tdword");
            // Reading and writing under one PropsLock makes the append a single step for other
            // threads.
            props->Props().SetText(props->Props().GetText() + u"1");
          }
        }
        // Each call locks separately, so the list may shrink between IsValid and GetName, which
        // then returns an empty name.
        for (auto ref = ChildRef::Create(shared); ref && ref->IsValid(); ref->Next()) ref->GetName();
        // Staggers the deletions: thread 2, for example, deletes in rounds 2, 9, 16 and so on.
        if (round % 7 == t % 7) {
          if (auto ref = FindChild(shared, ItemKind::kKey, u"common")) {
            const Error error = Delete(*ref);
            if (error.Failed() && error.Code() != Code::kDeletedItem) ++failures;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    // Round 0 created each thread's own key and only Common is ever deleted, so all of them must
    // remain.
    EXPECT_NE(FindChild(shared, ItemKind::kKey, u"k" + std::u16string(1, char16_t(u'0' + t))), nullptr);
  }
}

}  // namespace
}  // namespace Common::Registry
