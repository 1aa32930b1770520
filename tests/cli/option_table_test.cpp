// The option table against everything that must agree with it: the scanner
// and the diagnostics of ignored arguments, the help box and the section
// --help adds, the manual page, the README's option reference and the bash
// completion.
#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli/help_text.h"
#include "cli/ignored_arguments.h"
#include "cli/option_scanner.h"
#include "cli/option_suggestion.h"
#include "image/image_formats.h"
#include "link/port_schemes.h"
#include "support/process.h"

namespace rompush {
namespace {

std::string ProjectFile(const std::string& path) {
  return test::ReadFileBytes(std::string(PROJECT_SOURCE_DIR) + "/" + path);
}

std::string Lower(std::string_view text) { return ToLowerAscii(text); }

// An argument that uses the row's option, with a value where it takes one.
std::string ArgumentFor(const OptionRow& row) {
  if (row.Letter != '\0') {
    return std::string("-") + row.Letter + (row.Kind == OptionKind::Value ? ":1" : "");
  }
  return "--" + std::string(row.LongName) + (row.Kind == OptionKind::Value ? "=1" : "");
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) {
    parts.push_back(part);
  }
  return parts;
}

TEST(OptionTable, EveryRowIsScannedAndNoneIsReportedIgnored) {
  for (const OptionRow& row : OptionTable()) {
    const std::string argument = ArgumentFor(row);
    SCOPED_TRACE(argument);
    const char* argv[] = {"rompush", argument.c_str()};
    const CommandLine line = ScanCommandLine(2, argv);
    const std::vector<std::string> explained = ExplainIgnoredArguments(2, argv);
    if (row.Available) {
      EXPECT_TRUE(explained.empty()) << explained.front();
    } else {
      ASSERT_EQ(explained.size(), 1u);
      EXPECT_NE(explained[0].find("not available yet"), std::string::npos) << explained[0];
    }
    // Every row but -A leaves a trace in what the scanner returns.
    const GeneralParams& m = line.Markers;
    const MainParams& t = line.Texts;
    const LongOptions& l = line.Long;
    const bool changed =
        line.HelpRequested || l.Help || l.Version || l.ListPorts || l.Watch || l.NoProgress ||
        l.Lanes || l.Lane || l.Serve || !l.ServeRoot.empty() || !l.MapFile.empty() ||
        !l.MapSvg.empty() || !l.ReportJson.empty() || !l.Trace.empty() ||
        !l.TlsCa.empty() || !l.TlsCert.empty() || !l.TlsKey.empty() || m.NopCountPresent || m.ResetTimePresent ||
        m.SramBankPresent || m.EpromTypePresent || m.LogfilePresent || m.VerifyPresent ||
        m.MirrorBankPresent || m.PortPresent || m.RelayPresent || m.ResetEmulatorPresent ||
        m.WritePresent || t.JumpAddress == "1" || t.BaudRate == "1" || t.StopBits == "1" ||
        t.ConfirmationTimeout == "1" || t.BinaryStartAddress == "1";
    EXPECT_EQ(changed, row.Letter != 'A');
  }
}

// Validation runs the rows: a numeric letter option without a rule, a rule
// without its fields or a marker shared by two rows would go unchecked or
// check the wrong option.
TEST(OptionTable, EveryNumericLetterRowOwnsItsCheck) {
  std::vector<int> markerNumbers;
  for (const OptionRow& row : OptionTable()) {
    SCOPED_TRACE(SpellingOf(row));
    if (row.Marker != nullptr) {
      EXPECT_NE(row.MarkerNumber, 0);
      EXPECT_EQ(std::count(markerNumbers.begin(), markerNumbers.end(), row.MarkerNumber), 0);
      markerNumbers.push_back(row.MarkerNumber);
    }
    if (row.Letter == '\0') {
      EXPECT_EQ(row.Rule.When, CheckWhen::Never);  // a long option's value is checked apart
      continue;
    }
    EXPECT_EQ(row.Allowed.IsNumeric(), row.Rule.When != CheckWhen::Never);
    if (row.Rule.When == CheckWhen::Never) {
      continue;
    }
    EXPECT_NE(row.Text, nullptr);
    EXPECT_NE(row.Value, nullptr);
    EXPECT_FALSE(row.Rule.What.empty());
    EXPECT_FALSE(row.Rule.ConversionMessage.empty());
    EXPECT_FALSE(row.Rule.RangeMessage.empty());
    const bool needsMarker =
        row.Rule.When == CheckWhen::WhenMarked || row.Rule.When == CheckWhen::WhenGiven;
    EXPECT_EQ(row.Marker != nullptr, needsMarker);
  }
}

TEST(OptionTable, HelpBoxAndLongHelpSectionFollowTheTable) {
  const std::string box =
      test::ReadFileBytes(std::string(TESTS_SOURCE_DIR) + "/cli/expected/help.txt");
  const std::string section = OptionSection();
  for (const OptionRow& row : OptionTable()) {
    SCOPED_TRACE(ArgumentFor(row));
    const bool inBox = row.Letter != '\0' &&
                       box.find(std::string("[-") + row.Letter +
                                (row.Kind == OptionKind::Value ? ":" : "]")) != std::string::npos;
    EXPECT_EQ(inBox, row.InHelpBox);
    // The section has a line for each option the box leaves out, and the
    // allowed values of every option.
    std::string spelling = SpellingOf(row);
    if (row.Letter != '\0' && row.Kind == OptionKind::Value) {
      spelling += row.ValueName;
    }
    const std::size_t at = section.find("\n  " + spelling + " ");
    if (!row.InHelpBox) {
      ASSERT_NE(at, std::string::npos) << section;
      const std::string line = section.substr(at + 1, section.find('\n', at + 1) - at - 1);
      EXPECT_NE(line.find(row.Description), std::string::npos) << line;
      EXPECT_NE(line.find(RangeText(row)), std::string::npos) << line;
    } else if (!RangeText(row).empty()) {
      ASSERT_NE(at, std::string::npos) << section;
      EXPECT_NE(section.substr(at, section.find('\n', at + 1) - at).find(RangeText(row)),
                std::string::npos);
    }
  }
}

struct ManualParagraph {
  std::string Tag;   // the line after .TP: "-E:type", "-A, -L"
  std::string Text;  // the whole paragraph
};

// A line of the manual page as plain text: escapes resolved; the font macros
// .B and .I join their words with blanks, .BR, .BI, .RB ... alternate fonts
// without blanks; "quoted words" stay whole.
std::string PlainManualLine(std::string line) {
  for (const auto& [escape, plain] :
       std::vector<std::pair<std::string, std::string>>{{"\\-", "-"},
                                                        {"\\fR", ""},
                                                        {"\\fB", ""},
                                                        {"\\fI", ""},
                                                        {"\\fP", ""},
                                                        {"\\c", ""},
                                                        {"\\&", ""}}) {
    for (std::size_t at; (at = line.find(escape)) != std::string::npos;) {
      line.replace(at, escape.size(), plain);
    }
  }
  if (!line.starts_with(".")) {
    return line;
  }
  const std::size_t blank = line.find(' ');
  if (blank == std::string::npos) {
    return "";
  }
  const bool alternating = blank == 3;
  const std::string rest = line.substr(blank + 1);
  const std::regex word("\"([^\"]*)\"|(\\S+)");
  std::string text;
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), word); it != std::sregex_iterator();
       ++it) {
    text += (alternating || text.empty() ? "" : " ") +
            ((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  }
  return text;
}

std::vector<ManualParagraph> ManualParagraphs(const std::string& page) {
  std::vector<ManualParagraph> paragraphs;
  bool inParagraph = false;
  bool tagNext = false;
  for (const std::string& line : Split(page, '\n')) {
    if (line.starts_with(".TP")) {
      paragraphs.emplace_back();
      inParagraph = tagNext = true;
      continue;
    }
    if (line.starts_with(".SH") || line.starts_with(".SS") || line.starts_with(".PP")) {
      inParagraph = false;
    }
    if (!inParagraph || line.starts_with(".\\\"")) {
      continue;
    }
    const std::string text = PlainManualLine(line);
    if (tagNext) {
      paragraphs.back().Tag = text;
      tagNext = false;
    }
    std::string& all = paragraphs.back().Text;
    all += (all.empty() ? "" : " ") + text;
  }
  return paragraphs;
}

// The options a tag names ("-A, -L", "--map file", "-E:type").
bool TagNames(const std::string& tag, const OptionRow& row) {
  for (std::string token : Split(tag, ',')) {
    token = TrimControlAndBlanks(token);
    if (row.Letter != '\0') {
      const std::string letter = std::string("-") + row.Letter;
      if (row.Kind == OptionKind::Value ? token.starts_with(letter + ":") : token == letter) {
        return true;
      }
    } else {
      const std::string name = "--" + std::string(row.LongName);
      if (token == name || token.starts_with(name + "=") || token.starts_with(name + " ")) {
        return true;
      }
    }
  }
  return false;
}

TEST(OptionTable, ManualPageDocumentsEveryOptionWithItsRange) {
  const std::vector<ManualParagraph> paragraphs = ManualParagraphs(ProjectFile("doc/rompush.1"));
  ASSERT_FALSE(paragraphs.empty());
  for (const OptionRow& row : OptionTable()) {
    SCOPED_TRACE(ArgumentFor(row));
    const ManualParagraph* found = nullptr;
    for (const ManualParagraph& paragraph : paragraphs) {
      if (TagNames(paragraph.Tag, row)) {
        found = &paragraph;
      }
    }
    ASSERT_NE(found, nullptr) << "no paragraph for the option";
    EXPECT_NE(Lower(found->Text).find(Lower(RangeText(row))), std::string::npos) << found->Text;
  }
}

TEST(OptionTable, ReadmeReferenceHasEveryOptionWithItsRange) {
  std::vector<std::vector<std::string>> rows;  // the cells of each table row
  for (const std::string& line : Split(ProjectFile("README.md"), '\n')) {
    if (line.starts_with("| `-") || line.starts_with("| `/")) {
      std::string text = line;
      std::erase(text, '`');
      rows.push_back(Split(text.substr(2), '|'));
    }
  }
  for (const OptionRow& row : OptionTable()) {
    SCOPED_TRACE(ArgumentFor(row));
    const std::vector<std::string>* found = nullptr;
    for (const std::vector<std::string>& cells : rows) {
      std::string tag = cells[0];
      std::erase(tag, '*');
      if (cells.size() > 1 && TagNames(tag, row)) {
        found = &cells;
      }
    }
    ASSERT_NE(found, nullptr) << "no row in the option reference";
    EXPECT_NE(Lower((*found)[1]).find(Lower(RangeText(row))), std::string::npos) << (*found)[1];
  }
}

// The words the completion offers after "-" and "--", from its script.
std::vector<std::string> CompletionWords(const std::string& script, const std::string& variable) {
  std::smatch match;
  const std::regex assignment(variable + "='([^']*)'");
  if (!std::regex_search(script, match, assignment)) {
    ADD_FAILURE() << "no " << variable << " in the completion";
    return {};
  }
  std::vector<std::string> words;
  for (const std::string& word : Split(match[1].str(), ' ')) {
    if (!word.empty()) {
      words.push_back(word);
    }
  }
  std::sort(words.begin(), words.end());
  return words;
}

TEST(OptionTable, CompletionOffersEveryAvailableOption) {
  std::vector<std::string> letters, longNames;
  for (const OptionRow& row : OptionTable()) {
    if (!row.Available) {
      continue;
    }
    const bool value = row.Kind == OptionKind::Value;
    if (row.Letter != '\0') {
      letters.push_back(std::string("-") + row.Letter + (value ? ":" : ""));
    } else {
      longNames.push_back("--" + std::string(row.LongName) +
                          (value && row.ValueName != "FILE" ? "=" : ""));
    }
  }
  std::sort(letters.begin(), letters.end());
  std::sort(longNames.begin(), longNames.end());
  const std::string script = ProjectFile("packaging/bash-completion/rompush");
  EXPECT_EQ(CompletionWords(script, "_rompush_letter_options"), letters);
  EXPECT_EQ(CompletionWords(script, "_rompush_long_options"), longNames);
}

// --help and the completion of -C offer every network scheme of the table.
TEST(OptionTable, HelpAndCompletionOfferEveryPortScheme) {
  const std::string section = OptionSection();
  const std::string script = ProjectFile("packaging/bash-completion/rompush");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(script, match, std::regex(R"re(values="\$\(_rompush_ports\) ([^"]*)")re")));
  const std::vector<std::string> offered = Split(match[1].str(), ' ');
  for (const PortScheme& scheme : PortSchemes()) {
    const std::string form = std::string(scheme.Name) + "://";
    EXPECT_NE(section.find(" " + form), std::string::npos) << form << "\n" << section;
    EXPECT_NE(std::find(offered.begin(), offered.end(), form), offered.end()) << form;
  }
}

// The package's description names every image format the loaders take.
TEST(PackageDescription, NamesEveryImageFormat) {
  std::string description = ProjectFile("cmake/Packaging.cmake");
  description = description.substr(description.find("CPACK_DEBIAN_PACKAGE_DESCRIPTION"));
  std::replace(description.begin(), description.end(), '\n', ' ');
  for (const char* file : {"fw.hex", "fw.bin", "fw.s19", "fw.srec", "fw.elf"}) {
    const std::string name(ImageFormatFor(file).Name);
    EXPECT_NE(Lower(description).find(Lower(name)), std::string::npos) << name;
  }
}

// Man page text as it reads: macros dropped, escapes resolved, one line, lower case.
std::string ManText(const std::string& roff) {
  std::string text;
  for (std::string line : Split(roff, '\n')) {
    if (!line.empty() && line[0] == '.') {
      const std::size_t blank = line.find(' ');
      line = blank == std::string::npos ? "" : line.substr(blank + 1);
      line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    }
    text += line + " ";
  }
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return Lower(std::regex_replace(text, std::regex(" +"), " "));
}

// Markdown text as it reads: no backticks, lower case.
std::string MarkdownText(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
  return Lower(text);
}

// What a document says of one format: its name, the rule its loader follows,
// and -O exactly where the format needs a start address.
void ExpectFormatDescribed(const std::string& entry, const ImageFormat& format) {
  SCOPED_TRACE(entry);
  EXPECT_NE(entry.find(Lower(format.Name)), std::string::npos);
  EXPECT_NE(entry.find(Lower(format.Rule)), std::string::npos);
  // -O, the option (not objcopy's "-O binary").
  EXPECT_EQ(std::regex_search(entry, std::regex("-o(?! binary)")), format.NeedsStartAddress);
}

// One format's entry in a document: the extensions it is for, what it says.
struct FormatEntry {
  std::string Tag;
  std::string Text;
};

// The man page's list under "file": a tag line after each .TP.
std::vector<FormatEntry> ManFormatEntries() {
  const std::string man = ProjectFile("doc/rompush.1");
  const std::size_t from = man.find(".I file\n");
  const std::string list = man.substr(from, man.find(".RE\n", from) - from);
  std::vector<FormatEntry> entries;
  for (std::size_t at = list.find(".TP\n"); at != std::string::npos;) {
    const std::size_t tagEnd = list.find('\n', at + 4);
    const std::size_t next = list.find(".TP\n", tagEnd);
    entries.push_back(
        {ManText(list.substr(at + 4, tagEnd - at - 4)),
         ManText(list.substr(tagEnd, next == std::string::npos ? next : next - tagEnd))});
    at = next;
  }
  return entries;
}

// The README's table under "Image formats": the first cell, and the others.
std::vector<FormatEntry> ReadmeFormatEntries() {
  const std::string readme = ProjectFile("README.md");
  const std::size_t from = readme.find("\n## Image formats\n");
  std::vector<FormatEntry> entries;
  for (const std::string& line :
       Split(readme.substr(from, readme.find("\n## ", from + 1) - from), '\n')) {
    if (line.rfind("| ", 0) == 0) {
      const std::size_t cell = line.find(" | ");
      entries.push_back({MarkdownText(line.substr(0, cell)), MarkdownText(line.substr(cell))});
    }
  }
  return entries;
}

// The entry whose tag names key as a word (".s19" is not ".s1").
std::string EntryFor(const std::vector<FormatEntry>& entries, const std::string& key) {
  for (const FormatEntry& entry : entries) {
    const std::string tag = entry.Tag + " ";
    for (std::size_t at = tag.find(key); at != std::string::npos; at = tag.find(key, at + 1)) {
      const char after = tag[at + key.size()];
      if (after == ' ' || after == ',') {
        return entry.Text;
      }
    }
  }
  ADD_FAILURE() << "no entry for " << key;
  return {};
}

// The man page's list under "file" and the README's table of image formats:
// an entry for every extension of the format table with the rule its loader
// follows, and for other names the Intel HEX entry with the content rules.
TEST(FormatDocuments, ManPageAndReadmeFollowTheFormatTable) {
  for (const std::vector<FormatEntry>& entries : {ManFormatEntries(), ReadmeFormatEntries()}) {
    ASSERT_FALSE(entries.empty());
    for (const ImageFormat& format : ImageFormats()) {
      for (const std::string_view extension : format.Extensions) {
        ExpectFormatDescribed(EntryFor(entries, std::string(extension)), format);
      }
    }
    const auto any = std::find_if(entries.begin(), entries.end(), [](const FormatEntry& e) {
      return e.Tag.find("any") != std::string::npos;  // "any other", "anything else"
    });
    ASSERT_NE(any, entries.end());
    const std::string& other = any->Text;
    ExpectFormatDescribed(other, ImageFormats().front());
    for (const ImageFormat& format : ImageFormats()) {
      if (!format.ByContent.empty()) {
        EXPECT_NE(other.find(Lower(format.ByContent)), std::string::npos) << other;
      }
    }
  }
}

// The completion offers image files by the extensions of the format table.
TEST(FormatDocuments, CompletionOffersEveryFormatsExtensions) {
  std::smatch match;
  const std::string script = ProjectFile("packaging/bash-completion/rompush");
  ASSERT_TRUE(std::regex_search(script, match, std::regex(R"(images='\\.\(([^)]*)\)\$')")));
  const std::vector<std::string> offered = Split(match[1].str(), '|');
  for (const ImageFormat& format : ImageFormats()) {
    for (const std::string_view extension : format.Extensions) {
      EXPECT_NE(std::find(offered.begin(), offered.end(), extension.substr(1)), offered.end())
          << extension;
    }
  }
}

// HACKING.md's short list of the files an option, a port form and an image
// format touch: every path it names is in the tree.
TEST(CodeMap, HowToAddNamesFilesThatExist) {
  const std::string hacking = ProjectFile("HACKING.md");
  const std::size_t from = hacking.find("### How to add, in short");
  ASSERT_NE(from, std::string::npos);
  const std::string list = hacking.substr(from, hacking.find("\n### ", from + 1) - from);
  const std::regex path("`([A-Za-z0-9_./-]+\\.(h|cpp|cmake|md|1)|packaging/[a-z/-]+)`");
  int named = 0;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), path); it != std::sregex_iterator();
       ++it) {
    const std::string file = (*it)[1].str();
    EXPECT_TRUE(std::filesystem::is_regular_file(std::string(PROJECT_SOURCE_DIR) + "/" + file))
        << file;
    ++named;
  }
  EXPECT_GE(named, 10) << "the list names its files in backticks";
}

TEST(OptionSuggestion, EditDistanceCountsInsertionsDeletionsChangesAndSwaps) {
  struct Case {
    std::string_view A, B;
    std::size_t Distance;
  };
  for (const Case& c : {Case{"watch", "watch", 0}, Case{"watc", "watch", 1},
                        Case{"wacth", "watch", 1}, Case{"wotch", "watch", 1}, Case{"", "map", 3},
                        Case{"lanes", "lane", 1}, Case{"verbose", "version", 4}}) {
    EXPECT_EQ(EditDistance(c.A, c.B), c.Distance) << c.A << " " << c.B;
    EXPECT_EQ(EditDistance(c.B, c.A), c.Distance) << c.B << " " << c.A;
  }
}

}  // namespace
}  // namespace rompush
