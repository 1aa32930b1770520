/*
 * Ranks the table's long names against a mistyped one in three classes: equal apart from case,
 * beginning with the typed text, and a few edits away. One pass fills the classes, and the first
 * that is not empty becomes the answer, so weaker matches are not mixed with stronger ones. "LANE"
 * gives "--lane" alone, although "lanes" begins with it too.
 */
#include "cli/option_suggestion.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "cli/option_table.h"

namespace rompush {
namespace {

std::string JoinedWithOr(std::vector<std::string_view> names) {
  std::sort(names.begin(), names.end());
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    text += (k == 0                  ? ""
             : k + 1 == names.size() ? " or "
                                     : ", ") +
            std::string("--") + std::string(names[k]);
  }
  return text;
}

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the dynamic programme suffice: the transposition looks two back.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    previous[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
      // Two swapped neighbours count as one edit: for "wacth" and "watch" the cell at i = 4, j = 4
      // takes before[2] + 1 = 1 instead of 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // After both swaps previous holds row i and before holds row i - 1; current is left with old
    // cells that the next round overwrites.
    before.swap(previous);
    previous.swap(current);
  }
  return previous[b.size()];
}

std::string SuggestLongOption(std::string_view name) {
  const std::string lower = ToLowerAscii(name);
  if (lower.empty()) {
    return {};
  }
  std::vector<std::string_view> sameLetters, extended, close;
  std::size_t best = 3;  // more than two edits is no longer a typing slip
  for (const OptionRow& row : OptionTable()) {
    if (row.LongName.empty()) {
      continue;
    }
    if (row.LongName == lower) {
      sameLetters.push_back(row.LongName);
    } else if (row.LongName.starts_with(lower)) {
      extended.push_back(row.LongName);
    }
    // A short name allows fewer edits: "--ma" is not "--lane".
    const std::size_t distance = EditDistance(lower, row.LongName);
    // Up to five letters allow one edit, six or more allow two.
    const std::size_t allowed =
        std::min<std::size_t>(2, std::max<std::size_t>(1, lower.size() / 3));
    if (distance > allowed || distance > best) {
      continue;
    }
    // A nearer name discards the farther ones, an equally near one joins them: "lanee" gives
    // "--lane or --lanes".
    if (distance < best) {
      close.clear();
      best = distance;
    }
    close.push_back(row.LongName);
  }
  for (const std::vector<std::string_view>* names : {&sameLetters, &extended, &close}) {
    if (!names->empty()) {
      return JoinedWithOr(*names);
    }
  }
  return {};
}

}  // namespace rompush
