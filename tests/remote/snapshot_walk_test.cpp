// Walking a trigger registry while firing changes it: entries deleted during
// the walk never fire, the walk re-entered from a firing entry stays sound.
// Runs under AddressSanitizer in the sanitizer tree.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "remote/SnapshotWalk.h"

namespace {

struct Entry
{
    std::string name;
    std::list<Entry*>* registry;
    Entry(std::string n, std::list<Entry*>& r) : name(std::move(n)), registry(&r) { r.push_back(this); }
    ~Entry() { registry->remove(this); }
};

} // namespace

TEST(SnapshotWalk, DeletedLaterEntryDoesNotFireAndReentryIsSound)
{
    std::list<Entry*> registry;
    auto* a = new Entry("a", registry);
    auto* b = new Entry("b", registry);
    auto* c = new Entry("c", registry);
    std::string fired;
    int depth = 0;
    std::function<void()> walk = [&] {
        WalkSnapshot(registry, [&](Entry* e) {
            fired += e->name;
            if (e == a && depth == 0) {
                // The first press deletes a later trigger and, like a modal
                // box running the event loop, starts the walk again.
                delete b;
                b = nullptr;
                ++depth;
                walk();
                --depth;
            }
            return true;
        });
    };
    walk();
    EXPECT_EQ(fired, "aacc"); // inner walk a, c; outer goes on with c, never b
    delete a;
    delete c;
    EXPECT_TRUE(registry.empty());
}

TEST(SnapshotWalk, FalseEndsTheWalk)
{
    std::list<Entry*> registry;
    Entry a("a", registry), b("b", registry), c("c", registry);
    std::string fired;
    WalkSnapshot(registry, [&](Entry* e) {
        fired += e->name;
        return e != &b;
    });
    EXPECT_EQ(fired, "ab");
}
