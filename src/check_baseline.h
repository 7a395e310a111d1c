// The findings a keeper of the manual accepts, kept in a file beside his sources: each entry
// names what a finding is about (its kind, its headword or quoted text, its page's header
// line) and never where it stands, so that an edit elsewhere leaves the entries valid.
//
// The file is text, one entry a line, LF ends (CR LF read alike), sorted in byte order:
//   KIND TAB HEADER-LINE TAB TEXT
// The header line and the text are the manual's own bytes; a control byte and '%' are
// written %HH, since neither can be the second byte of a double-byte character. Lines that
// start with '#' and empty lines are not entries. Equal entries stand for as many findings.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check_findings.h"
#include "check_scan.h"
#include "os_file.h"

std::string baseline_entry(FindingKind kind, std::string_view page, std::string_view text);
// The kind an entry names, as it is written.
std::string_view entry_kind_name(std::string_view entry);

struct Baseline {
  struct Entry {
    std::string text;  // the line, its line end left out
    size_t line;       // in the file, from 1
    bool matched = false;
  };
  std::vector<Entry> entries;  // sorted by text, then line
};

enum class BaselineRead { kRead, kUnreadable, kNotAnEntry };

// Reads the file at path; with kNotAnEntry, bad_line is the first line that is neither an
// entry, a comment nor empty.
BaselineRead read_baseline(const FileOps& ops, const std::string& path, Baseline& baseline,
                           size_t& bad_line);

// Whether an entry not yet matched is entry; it is matched from now on.
bool accept_entry(Baseline& baseline, const std::string& entry);

// The entries, sorted, under a comment line that names the format, in place of the file at
// path: written to a new file beside it, flushed to the disk and renamed over it, so that a
// failure leaves the old file, or none, as it was. False when any step fails.
bool write_baseline(const FileOps& ops, const std::string& path, std::vector<std::string> entries);

// The check, with what keys its findings to pages and blocks noted as the scan goes.
class OutlinedCheck : public ManualCheck {
 public:
  struct Header {
    LineRead line;
    std::string text;
  };
  struct Block {
    LineRead marker_line;
    LineRead last_line;      // the line read that ends it, the first after its names
    std::string first_word;  // the headword list's first word, as the manual holds it
  };

  explicit OutlinedCheck(bool outline) : outline_(outline) {}
  void header_text(LineRead line, std::string_view text) override;
  void entry_block(const BlockReport& block) override;
  // The outline keys findings to every header's text: no line is passed over untold.
  bool passes_ordinary_lines(LineRead line) const override {
    return !outline_ && ManualCheck::passes_ordinary_lines(line);
  }
  std::unique_ptr<ManualCheck> new_slice() const override;
  void join(ManualCheck& slice) override;

  // In the order of the manual.
  const std::vector<Header>& headers() const { return headers_; }
  const std::vector<Block>& blocks() const { return blocks_; }

 private:
  bool outline_;
  std::vector<Header> headers_;
  std::vector<Block> blocks_;
};
