#pragma once
// The changes a save sends and the journal holds: read from JSON, checked and applied to the
// stored values.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_types.h"

namespace zantor {

// Saves and journal records: {"set":{key:value},"remove":[key],"splice":[{"key","at","remove",
// "insert"}]}. A splice replaces `remove` UTF-16 code units at `at` of a stored value with
// `insert`; in a save, one with "from" makes a new value of that key from the value of `from`,
// which stays as it is (a part stored anew under another key is sent as what changed, its old key
// removed in the same save). The journal holds such a value whole (`journalled_changes`), so every
// version of the program replays it.
struct Splice {
  std::string key;
  std::size_t at = 0;
  std::size_t remove = 0;
  std::string insert;
  std::string from;  // empty: the key's own value
};

struct Changes {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> remove;
  std::vector<Splice> splices;
  bool empty() const { return set.empty() && remove.empty() && splices.empty(); }
};

using UnitMarks = std::vector<std::pair<std::size_t, std::size_t>>;
constexpr std::size_t kUnitMarkBytes = 64u << 10;

// The changes in a save's or a record's JSON; std::invalid_argument names what is wrong.
Changes parse_changes(const Json& json);

// The changes as the journal keeps them: a new value made from another (a splice with "from")
// set whole, as it stands in `applied`, the values with the changes applied.
Changes journalled_changes(const Changes& changes, const TextMap& applied);

// What apply_changes replaced, in the order it did: undo_changes puts it back.
struct Undo {
  struct Step {
    std::string key;
    std::optional<std::string> before;  // a value set or removed: the one it had (none: absent)
    std::size_t begin = 0;              // a splice: the bytes inserted at begin replaced `before`
    std::size_t inserted = 0;
    bool splice = false;
  };
  std::vector<Step> steps;
};

// Applies changes (set, then splices, then removals) or, when one does not fit the values,
// throws std::invalid_argument and leaves them as they were. With marks, long values keep
// theirs up to date; with undo, what was replaced is kept for undo_changes.
void apply_changes(TextMap& values, const Changes& changes, std::map<std::string, UnitMarks>* marksOf = nullptr,
                   Undo* undo = nullptr);
// Brings the values back to what they were before the changes undo was taken of.
void undo_changes(TextMap& values, Undo& undo, std::map<std::string, UnitMarks>* marksOf = nullptr);

// A long value while a journal is replayed: pieces of about 64 KiB with their lengths in UTF-16
// code units, so a splice moves the bytes of its piece, not the rest of a value of many megabytes.
class PieceText {
 public:
  struct Place {
    std::size_t piece, begin, end;
  };

  explicit PieceText(const std::string& text);

  // The bytes of `remove` code units at `at`, within one piece (the pieces it spans are joined
  // first, which leaves the text as it is); nothing beyond the end or inside a character.
  std::optional<Place> locate(std::size_t at, std::size_t remove);
  void replace(const Place& place, std::size_t removedUnits, const std::string& insert);
  std::string joined() const;

 private:
  std::vector<std::string> pieces_;
  std::vector<std::size_t> units_;
};

// apply_changes for a replay: the same checks and order, long values kept in pieces (their entry
// in values is stale until the replay joins them).
void apply_replayed(TextMap& values, std::map<std::string, PieceText>& pieces, const Changes& changes);

}  // namespace zantor
