/*
 * Turns findings into one-line text entries, keeps them in a baseline file, and matches later
 * findings against that file. baseline_entry builds the text both for writing and for matching, so
 * the two agree byte for byte. read_baseline leaves the entries sorted, which accept_entry needs
 * for its binary search; accept_entry marks what it uses, so that the leftovers can be told
 * afterwards. OutlinedCheck gathers during the scan the page headers and entry blocks, in line
 * order, from which the caller makes an entry's page and text.
 */
#include "check_baseline.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "format.h"
#include "os_read_some.h"
#include "os_write_all.h"

namespace {

constexpr char kFieldSeparator = '\t';
constexpr char kEscape = '%';
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr char kLf = '\n';
constexpr char kCr = '\r';
constexpr char kComment = '#';
// It starts with kComment, so read_baseline passes over it like any other comment line.
constexpr std::string_view kFormatLine =
    "# mkzotidx --check baseline 1: kind, tab, page's header line, tab, headword or text\n";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr size_t kEscapedSize = 3;
constexpr size_t kFields = 3;
constexpr size_t kReadSize = 64 * 1024;
constexpr std::string_view kNewSuffix = ".new-";
constexpr int kNewNameAttempts = 16;
constexpr unsigned kHexBits = 4;
constexpr size_t kNameDigits = 16;
// The closing NUL only ends the string for find_first_of; a NUL byte in the names does not end a
// word.
constexpr char kWordEnds[] = {kSpace, kComma, kHyphen, '\0'};

// A tab becomes %09 and a percent sign %25, so no text can add a field, end the line early or pass
// for an escape. Bytes from 0x80 up stay as they are.
void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < kFirstPrintable || byte == kDelete || c == kEscape) {
      out += kEscape;
      out += kHexDigits[byte >> kHexBits];
      out += kHexDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
}

// What the check would write for a line read: its line end left out.
std::string_view without_line_end(std::string_view text) {
  while (!text.empty() && (text.back() == kLf || text.back() == kCr)) text.remove_suffix(1);
  return text;
}

// An entry has its three fields, and each escape in it is whole. Its kind is not looked up: one
// that this program does not know matches no finding, and is told as such.
bool is_entry(std::string_view line) {
  // Empty fields pass: a kind followed by two tabs is an entry.
  if (static_cast<size_t>(std::count(line.begin(), line.end(), kFieldSeparator)) != kFields - 1)
    return false;
  // Lower-case digits are refused: append_escaped writes %0A, and entries are compared as text, so
  // %0a could never match.
  for (size_t at = 0; (at = line.find(kEscape, at)) != std::string_view::npos; ++at)
    if (at + kEscapedSize > line.size() ||
        kHexDigits.find(line[at + 1]) == std::string_view::npos ||
        kHexDigits.find(line[at + 2]) == std::string_view::npos)
      return false;
  return true;
}

bool read_whole(const FileOps& ops, const std::string& path, std::string& bytes) {
  int fd = ops.open_for_reading(path.c_str());
  if (fd == kNoFile) return false;
  auto block = std::make_unique<char[]>(kReadSize);
  long got;
  while ((got = read_some(ops, fd, block.get(), kReadSize)) > 0)
    bytes.append(block.get(), static_cast<size_t>(got));
  ops.close(fd);
  // A read that fails midway counts as unreadable, though bytes already holds the part before it.
  return got == 0;
}

// The name stays in the directory of path, so that the rename stays within one file system.
// Sixteen digits of four bits use up the 64-bit number, lowest digit first.
std::string new_name(const std::string& path) {
  std::string name = path + std::string(kNewSuffix);
  uint64_t bits = unpredictable_number();
  for (size_t i = 0; i < kNameDigits; ++i, bits >>= kHexBits) name += kHexDigits[bits & 0xF];
  return name;
}

}  // namespace

std::string baseline_entry(FindingKind kind, std::string_view page, std::string_view text) {
  std::string entry(finding_name(kind));
  entry += kFieldSeparator;
  append_escaped(entry, without_line_end(page));
  entry += kFieldSeparator;
  append_escaped(entry, text);
  return entry;
}

std::string_view entry_kind_name(std::string_view entry) {
  return entry.substr(0, entry.find(kFieldSeparator));
}

BaselineRead read_baseline(const FileOps& ops, const std::string& path, Baseline& baseline,
                           size_t& bad_line) {
  std::string bytes;
  if (!read_whole(ops, path, bytes)) return BaselineRead::kUnreadable;
  std::string_view rest = bytes;
  // Blank lines and comments are counted too, so number is the line an editor shows.
  for (size_t number = 1; !rest.empty(); ++number) {
    size_t end = rest.find(kLf);
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // This allows for a file saved with CRLF. It cannot cut an entry short, as a CR in a field is
    // written as %0D.
    if (!line.empty() && line.back() == kCr) line.remove_suffix(1);
    if (line.empty() || line.front() == kComment) continue;
    if (!is_entry(line)) {
      bad_line = number;
      return BaselineRead::kNotAnEntry;
    }
    baseline.entries.push_back({std::string(line), number});
  }
  // Equal entries stay in file order, so the earlier lines are matched first and the later ones
  // are left over.
  std::sort(baseline.entries.begin(), baseline.entries.end(),
            [](const Baseline::Entry& a, const Baseline::Entry& b) {
              return a.text != b.text ? a.text < b.text : a.line < b.line;
            });
  return BaselineRead::kRead;
}

// Each entry accepts one finding: with two equal entries and three equal findings, the third is
// still reported.
bool accept_entry(Baseline& baseline, const std::string& entry) {
  auto at = std::lower_bound(
      baseline.entries.begin(), baseline.entries.end(), entry,
      [](const Baseline::Entry& held, const std::string& want) { return held.text < want; });
  for (; at != baseline.entries.end() && at->text == entry; ++at)
    if (!at->matched) {
      at->matched = true;
      return true;
    }
  return false;
}

bool write_baseline(const FileOps& ops, const std::string& path, std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  std::string text(kFormatLine);
  for (const std::string& entry : entries) text += entry + kLf;

  // A file already there keeps its permissions; a new one gets those of any new file.
  FileStatus old;
  unsigned mode =
      ops.path_status(path.c_str(), old) == 0 && old.regular ? old.mode : new_file_mode();
  std::string temporary;
  int fd = kNoFile;
  for (int attempt = 0; attempt < kNewNameAttempts && fd == kNoFile; ++attempt) {
    temporary = new_name(path);
    // The name is handed over before the file is created, so the file never exists unguarded.
    guard_temporary_file(temporary.c_str());
    fd = ops.create(kNoFile, temporary.c_str());
    if (fd == kNoFile) guard_temporary_file(nullptr);
    // Only a name already taken is worth another try.
    if (fd == kNoFile && errno != EEXIST) return false;
  }
  if (fd == kNoFile) return false;
  bool done = write_all(ops, fd, text.data(), text.size());
  done = done && ops.change_mode(fd, mode) == 0;
  // Synced before the rename, so that path does not come to name a file whose bytes are not yet
  // stored. Until the rename, an old baseline stays whole.
  done = done && ops.sync(fd) == 0;
  // close stands first in the condition so that it runs even after a failed step.
  done = ops.close(fd) == 0 && done;
  done = done && ops.rename(kNoFile, temporary.c_str(), path.c_str()) == 0;
  if (!done) ops.remove(kNoFile, temporary.c_str());
  guard_temporary_file(nullptr);
  return done;
}

void OutlinedCheck::header_text(LineRead line, std::string_view text) {
  ManualCheck::header_text(line, text);
  if (outline_) headers_.push_back({line, std::string(without_line_end(text))});
}

void OutlinedCheck::entry_block(const BlockReport& block) {
  ManualCheck::entry_block(block);
  if (!outline_) return;
  // substr throws when its start is past the end, so names shorter than the indent are cut to an
  // empty word.
  std::string_view names = block.names.substr(std::min(block.names.size(), kNamesIndent));
  size_t end = std::min(names.find_first_of(kWordEnds), names.size());
  // The scan reads one line past the names to see whether they go on; it belongs to the block.
  const LineRead names_end =
      block.pieces.empty() ? block.marker_line + kNamesLineAfterMarker : block.pieces.back().line;
  blocks_.push_back({block.marker_line, names_end + 1, std::string(names.substr(0, end))});
}

std::unique_ptr<ManualCheck> OutlinedCheck::new_slice() const {
  auto check = std::make_unique<OutlinedCheck>(outline_);
  check->start_as_slice();
  return check;
}

void OutlinedCheck::join(ManualCheck& slice) {
  auto& outlined = static_cast<OutlinedCheck&>(slice);
  const LineRead base = line_reads();
  for (Header& header : outlined.headers_)
    headers_.push_back({header.line + base, std::move(header.text)});
  for (Block& block : outlined.blocks_)
    blocks_.push_back(
        {block.marker_line + base, block.last_line + base, std::move(block.first_word)});
  outlined.headers_ = {};
  outlined.blocks_ = {};
  ManualCheck::join(slice);
}
