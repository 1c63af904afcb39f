// Changes taken back after the save that carried them failed: the values are as before, byte for
// byte, whatever the changes set, spliced, made from another value or removed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "storage/snapshot_changes.h"

namespace zantor {
namespace {

TEST(SnapshotUndoTest, UndoneChangesLeaveEveryValueAsItWas) {
  const std::string seedText = "Umsätze €😀 ";
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    TextMap values;
    std::string longValue;
    while (longValue.size() < (300u << 10)) longValue += seedText;
    values["doc"] = longValue;
    values["a"] = "1";
    values["b"] = "zwei";
    std::map<std::string, UnitMarks> marks;
    Changes changes;
    changes.set = {{"a", "neu"}, {"c", "ganz neu"}};
    if (random() % 2) changes.remove = {"b", "fehlt"};
    // A splice at a character boundary (every piece of the seed text is 12 UTF-16 units long).
    const std::size_t at = 12 * (random() % 15000);
    changes.splices = {Splice{"doc", at, 12 * (random() % 3), "Einschub 😀", {}}};
    // Now and then a new value made from another, the old one removed.
    if (random() % 2) {
      changes.splices.push_back(Splice{"b2", 0, random() % 2, "vier", "b"});
      changes.remove.push_back("b");
    }
    const TextMap before = values;
    Undo undo;
    apply_changes(values, changes, &marks, &undo);
    ASSERT_NE(values, before) << "seed " << seed;
    undo_changes(values, undo, &marks);
    ASSERT_EQ(values, before) << "seed " << seed;
    // The marks still find the right places after the undo.
    apply_changes(values, changes, &marks);
    TextMap fresh = before;
    apply_changes(fresh, changes);
    ASSERT_EQ(values, fresh) << "seed " << seed;
  }
}

}  // namespace
}  // namespace zantor
