/*
 * Reads the edits of a save or a journal record, checks them against the stored texts and applies
 * them. parse_changes judges only the shape of the JSON; whether an edit fits is decided when it
 * is applied. Both apply functions first turn each splice into byte positions and only then write,
 * so a misfit throws before a text changes. apply_changes can note what it replaces for
 * undo_changes, and journalled_changes has to run after it because it copies finished values.
 * apply_replayed leaves long texts in pieces from one record to the next, which its caller joins
 * at the end.
 */
#include "storage/snapshot_changes.h"

#include <algorithm>
#include <stdexcept>

#include "storage/utf8.h"

namespace zantor {
namespace {

// Takes integers from 0 up, whether the JSON holds them signed or unsigned. A missing field, a
// fraction or a negative number throws, so -1 never becomes a huge size_t.
std::size_t unsigned_field(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer() || (!it->is_number_unsigned() && it->get<std::int64_t>() < 0)) {
    throw std::invalid_argument(std::string("„") + name + "“ ist keine Stelle im Text");
  }
  return it->get<std::size_t>();
}

std::string text_field(const Json& value, const char* what) {
  if (!value.is_string()) throw std::invalid_argument(std::string(what) + " ist kein Text");
  return value.get<std::string>();
}

}  // namespace

// An absent section leaves its list empty and unknown fields are passed over, so {} gives empty
// changes.
Changes parse_changes(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("die Änderungen sind kein Objekt");
  Changes changes;
  if (const auto set = json.find("set"); set != json.end()) {
    if (!set->is_object()) throw std::invalid_argument("„set“ ist kein Objekt");
    for (const auto& [key, value] : set->items()) changes.set.emplace_back(key, text_field(value, "ein Wert"));
  }
  if (const auto remove = json.find("remove"); remove != json.end()) {
    if (!remove->is_array()) throw std::invalid_argument("„remove“ ist keine Liste");
    for (const auto& key : *remove) changes.remove.push_back(text_field(key, "ein Schlüssel"));
  }
  if (const auto splices = json.find("splice"); splices != json.end()) {
    if (!splices->is_array()) throw std::invalid_argument("„splice“ ist keine Liste");
    for (const auto& item : *splices) {
      // The const operator[] used below must not meet a missing key, so both are looked for first;
      // "at" and "remove" are checked by unsigned_field.
      if (!item.is_object() || !item.contains("key") || !item.contains("insert")) {
        throw std::invalid_argument("eine Textänderung ist unvollständig");
      }
      Splice splice{text_field(item["key"], "ein Schlüssel"),
                    unsigned_field(item, "at"),
                    unsigned_field(item, "remove"),
                    text_field(item["insert"], "ein Einschub"),
                    {}};
      // An empty name has to be refused here: in a Splice an empty from means the key's own value,
      // so it would pass as an ordinary edit.
      if (const auto from = item.find("from"); from != item.end()) {
        splice.from = text_field(*from, "ein Schlüssel");
        if (splice.from.empty() || splice.from == splice.key)
          throw std::invalid_argument("eine Textänderung nennt keinen anderen Wert");
      }
      changes.splices.push_back(std::move(splice));
    }
  }
  return changes;
}

namespace {

// Marks (byte, units) every 64 KiB from the start, extended until one lies past `units` or the
// text ends: an edit near the start of a long value never counts the whole of it.
void extend_marks(std::string_view text, UnitMarks& marks, std::size_t units) {
  if (marks.empty()) marks.emplace_back(0, 0);
  // Continues from the last mark of earlier calls. For 200000 bytes of ASCII and units = 70000 the
  // marks become (0, 0), (65536, 65536) and (131072, 131072), and counting stops there.
  while (marks.back().second <= units && marks.back().first < text.size()) {
    std::size_t byte = marks.back().first;
    std::size_t count = marks.back().second;
    const std::size_t next = std::min(text.size(), byte + kUnitMarkBytes);
    while (byte < next) {
      if (static_cast<unsigned char>(text[byte]) < 0x80) {
        ++byte;
        ++count;
        continue;
      }
      std::size_t pos = byte;
      const auto c = next_utf8_char(text, pos);
      // A character from U+10000 up takes two UTF-16 units, a surrogate pair; bytes that do not
      // decode count as one.
      count += c && *c >= 0x10000 ? 2 : 1;
      byte = pos;
    }
    // The mark lies behind a whole character, so it can be a few bytes past the 64 KiB step.
    marks.emplace_back(byte, count);
  }
}

// utf8_offset from the nearest mark before the position.
std::size_t marked_offset(std::string_view text, const UnitMarks& marks, std::size_t units) {
  // Finds the first mark beyond the position and steps back one: with marks at 0, 65536 and 131072
  // units, position 70000 starts at 65536 and counts only 4464 units.
  auto it = std::upper_bound(marks.begin(), marks.end(), units,
                             [](std::size_t value, const auto& mark) { return value < mark.second; });
  --it;  // marks start with (0, 0)
  return utf8_offset(text, units, it->first, it->second);
}

// A splice's value must be there and changed once; a new value made from another needs a key
// not there yet, from a value not changed by the same record.
void check_splice(const TextMap& values, const Changes& changes, std::size_t index) {
  const Splice& splice = changes.splices[index];
  // Looked up in the values as they were before the record, so a new value cannot serve as the
  // source of another one in the same record.
  const std::string& source = splice.from.empty() ? splice.key : splice.from;
  if (values.find(source) == values.end()) throw std::invalid_argument("der geänderte Wert „" + source + "“ fehlt");
  if (!splice.from.empty() && values.find(splice.key) != values.end())
    throw std::invalid_argument("ein Wert wird zweimal geändert");
  for (const auto& [key, value] : changes.set)
    if (key == splice.key || key == splice.from) throw std::invalid_argument("ein Wert wird zweimal geändert");
  // Two new values may share one source. Removals are not compared at all: they run last, so a
  // source may be removed in the record that copies from it.
  for (std::size_t other = 0; other < changes.splices.size(); ++other) {
    if (other == index) continue;
    const Splice& next = changes.splices[other];
    if (next.key == splice.key || (!splice.from.empty() && next.key == splice.from))
      throw std::invalid_argument("ein Wert wird zweimal geändert");
  }
}

}  // namespace

// Moving a new value from the splices to the sets does not change the result, although sets run
// first: check_splice has ruled out other sets or splices of that key.
Changes journalled_changes(const Changes& changes, const TextMap& applied) {
  Changes out;
  out.set = changes.set;
  out.remove = changes.remove;
  for (const auto& splice : changes.splices) {
    if (splice.from.empty())
      out.splices.push_back(splice);
    else
      out.set.emplace_back(splice.key, applied.at(splice.key));
  }
  return out;
}

void apply_changes(TextMap& values, const Changes& changes, std::map<std::string, UnitMarks>* marksOf, Undo* undo) {
  struct Cut {
    const std::string* value;
    std::size_t begin;
    std::size_t end;
    const std::string* insert;
    UnitMarks* marks;
    std::size_t removedUnits;
  };
  // The cuts point into values while keys are still being added below, so TextMap must keep its
  // elements in place when it grows.
  std::vector<Cut> cuts;
  for (std::size_t index = 0; index < changes.splices.size(); ++index) {
    const auto& splice = changes.splices[index];
    check_splice(values, changes, index);
    const bool derived = !splice.from.empty();
    const auto it = values.find(derived ? splice.from : splice.key);
    UnitMarks* marks = nullptr;
    // Marks are used from 256 KiB (4 * 65536 bytes) up; shorter values are counted from their
    // start.
    if (marksOf && !derived && it->second.size() >= 4 * kUnitMarkBytes) {
      marks = &(*marksOf)[splice.key];
      extend_marks(it->second, *marks, splice.at);
    }
    const std::size_t begin = marks ? marked_offset(it->second, *marks, splice.at) : utf8_offset(it->second, splice.at);
    // Counts on from begin instead of from the start. In "grün", at = 3 and remove = 1 give bytes
    // 4 to 5, because ü takes two bytes but one unit.
    const std::size_t end =
        begin == std::string::npos ? begin : utf8_offset(it->second, splice.at + splice.remove, begin, splice.at);
    if (end == std::string::npos) throw std::invalid_argument("eine Textänderung passt nicht zu „" + splice.key + "“");
    cuts.push_back(Cut{&it->second, begin, end, &splice.insert, marks, splice.remove});
  }
  // Cleared only once all splices fit; after a throw the caller's undo still holds what it held
  // before.
  if (undo) undo->steps.clear();
  for (const auto& [key, value] : changes.set) {
    auto [at, added] = values.try_emplace(key);
    // The old text is moved out, not copied. A key set twice leaves two steps, and undoing them
    // backwards ends at the first text.
    if (undo) undo->steps.push_back({key, added ? std::nullopt : std::optional<std::string>(std::move(at->second))});
    at->second = value;
    if (marksOf) marksOf->erase(key);
  }
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const auto& cut = cuts[i];
    const auto& splice = changes.splices[i];
    if (!splice.from.empty()) {
      // A new value: the source's text around the stretch, the source left as it is.
      std::string made;
      made.reserve(cut.value->size() - (cut.end - cut.begin) + cut.insert->size());
      made.append(*cut.value, 0, cut.begin).append(*cut.insert).append(*cut.value, cut.end);
      // Runs before the removals, so the source is still there even when this record removes it.
      values[splice.key] = std::move(made);
      if (undo) undo->steps.push_back({splice.key, std::nullopt});
      if (marksOf) marksOf->erase(splice.key);
      continue;
    }
    std::string& value = values[splice.key];
    if (undo)
      undo->steps.push_back(
          {splice.key, value.substr(cut.begin, cut.end - cut.begin), cut.begin, cut.insert->size(), true});
    value.replace(cut.begin, cut.end - cut.begin, *cut.insert);
    if (!cut.marks) continue;
    // Marks inside the replaced stretch go, those after it move with the text behind it.
    const auto bytes =
        static_cast<std::ptrdiff_t>(cut.insert->size()) - static_cast<std::ptrdiff_t>(cut.end - cut.begin);
    const auto units =
        static_cast<std::ptrdiff_t>(utf16_length(*cut.insert)) - static_cast<std::ptrdiff_t>(cut.removedUnits);
    UnitMarks kept;
    kept.reserve(cut.marks->size());
    for (const auto& [byte, unit] : *cut.marks) {
      // If bytes 1000 to 1010 of ASCII give way to 4 bytes, the mark (65536, 65536) becomes
      // (65530, 65530). The mark (0, 0) is kept in every case, which marked_offset relies on.
      if (byte <= cut.begin)
        kept.emplace_back(byte, unit);
      else if (byte >= cut.end)
        kept.emplace_back(byte + bytes, unit + units);
    }
    *cut.marks = std::move(kept);
  }
  for (const auto& key : changes.remove) {
    if (undo) {
      const auto at = values.find(key);
      undo->steps.push_back(
          {key, at == values.end() ? std::nullopt : std::optional<std::string>(std::move(at->second))});
    }
    values.erase(key);
    if (marksOf) marksOf->erase(key);
  }
}

void undo_changes(TextMap& values, Undo& undo, std::map<std::string, UnitMarks>* marksOf) {
  // Backwards, because a later step may build on an earlier one: for a key spliced and then
  // removed, the spliced text must return before its bytes can be swapped back.
  for (auto step = undo.steps.rbegin(); step != undo.steps.rend(); ++step) {
    // The marks are dropped rather than moved back; the next splice of a long value counts them
    // anew.
    if (marksOf) marksOf->erase(step->key);
    if (step->splice)
      values[step->key].replace(step->begin, step->inserted, *step->before);
    else if (step->before)
      values[step->key] = std::move(*step->before);
    else
      values.erase(step->key);
  }
  // The steps' texts were moved out above, so an undo can be used only once.
  undo.steps.clear();
}

PieceText::PieceText(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    // The cut moves past continuation bytes, so no character is split: one of three bytes starting
    // at byte 65535 makes the piece end at 65538.
    std::size_t end = std::min(text.size(), at + kUnitMarkBytes);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    pieces_.push_back(text.substr(at, end - at));
    units_.push_back(utf16_units(pieces_.back()));
    at = end;
  }
  // An empty text still gets one piece, because locate reads pieces_[first] without asking.
  if (pieces_.empty()) {
    pieces_.emplace_back();
    units_.push_back(0);
  }
}

std::optional<PieceText::Place> PieceText::locate(std::size_t at, std::size_t remove) {
  // A position on a border belongs to the following piece, except at the end of the text, where
  // the last piece takes it.
  std::size_t first = 0, before = 0;
  while (first + 1 < pieces_.size() && before + units_[first] <= at) before += units_[first++];
  // With two pieces of 65536 units, at = 65530 and remove = 10 end at 65540, so last becomes 1 and
  // both pieces are joined.
  std::size_t last = first, lastBefore = before;
  while (last + 1 < pieces_.size() && lastBefore + units_[last] < at + remove) lastBefore += units_[last++];
  // The joined piece is not split again, and it stays joined even when the position turns out not
  // to fit.
  for (std::size_t i = first + 1; i <= last; ++i) {
    pieces_[first] += pieces_[i];
    units_[first] += units_[i];
  }
  if (last > first) {
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                  pieces_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    units_.erase(units_.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                 units_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  }
  const std::string& piece = pieces_[first];
  const std::size_t begin = utf8_offset(piece, at - before);
  if (begin == std::string::npos) return std::nullopt;
  const std::size_t end = utf8_offset(piece, at - before + remove, begin, at - before);
  if (end == std::string::npos) return std::nullopt;
  return Place{first, begin, end};
}

// The place must come from the latest locate, since a later one may join pieces and shift their
// indexes. removedUnits must be the count given to locate, or the following lookups drift.
void PieceText::replace(const Place& place, std::size_t removedUnits, const std::string& insert) {
  pieces_[place.piece].replace(place.begin, place.end - place.begin, insert);
  units_[place.piece] = units_[place.piece] - removedUnits + utf16_units(insert);
}

std::string PieceText::joined() const {
  std::size_t size = 0;
  for (const auto& piece : pieces_) size += piece.size();
  std::string out;
  out.reserve(size);
  for (const auto& piece : pieces_) out += piece;
  return out;
}

void apply_replayed(TextMap& values, std::map<std::string, PieceText>& pieces, const Changes& changes) {
  struct Cut {
    PieceText* piece;
    PieceText::Place place;
    std::string* value;
    std::size_t begin, end;
    const Splice* splice;
  };
  std::vector<Cut> cuts;
  for (std::size_t index = 0; index < changes.splices.size(); ++index) {
    const auto& splice = changes.splices[index];
    // The journal holds a value made from another whole (journalled_changes).
    if (!splice.from.empty()) throw std::invalid_argument("eine Textänderung nennt einen anderen Wert");
    // Also allows just one splice per key, so no second locate can invalidate a place already
    // stored in cuts.
    check_splice(values, changes, index);
    const auto it = values.find(splice.key);
    auto piece = pieces.find(splice.key);
    if (piece == pieces.end() && it->second.size() >= 4 * kUnitMarkBytes) {
      piece = pieces.emplace(splice.key, PieceText(it->second)).first;
      // The emptied entry stays in the map so that check_splice still finds the key. If a later
      // check throws, the text is unchanged but lives only in the pieces.
      it->second.clear();
    }
    if (piece != pieces.end()) {
      const auto place = piece->second.locate(splice.at, splice.remove);
      if (!place) throw std::invalid_argument("eine Textänderung passt nicht zu „" + splice.key + "“");
      cuts.push_back(Cut{&piece->second, *place, nullptr, 0, 0, &splice});
      continue;
    }
    const std::size_t begin = utf8_offset(it->second, splice.at);
    const std::size_t end =
        begin == std::string::npos ? begin : utf8_offset(it->second, splice.at + splice.remove, begin, splice.at);
    if (end == std::string::npos) throw std::invalid_argument("eine Textänderung passt nicht zu „" + splice.key + "“");
    cuts.push_back(Cut{nullptr, {}, &it->second, begin, end, &splice});
  }
  for (const auto& [key, value] : changes.set) {
    // The old pieces must go, or joining them later would bring back the text that this set
    // replaced.
    pieces.erase(key);
    values[key] = value;
  }
  for (const auto& cut : cuts) {
    if (cut.piece)
      cut.piece->replace(cut.place, cut.splice->remove, cut.splice->insert);
    else
      cut.value->replace(cut.begin, cut.end - cut.begin, cut.splice->insert);
  }
  for (const auto& key : changes.remove) {
    pieces.erase(key);
    values.erase(key);
  }
}

}  // namespace zantor
