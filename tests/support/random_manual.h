// Manuals of every kind of line and of findings, for the check and the scan's observer.
#pragma once

#include <iterator>
#include <random>
#include <string>

#include "test_support.h"

// Strings together lines drawn at random from a fixed set of pieces, giving each a line end. All
// chance comes from the caller's generator through plain remainders, so the same generator state
// gives the same manual.
inline std::string random_manual(std::mt19937& random) {
  const std::string pieces[] = {"ZOT title",
                                kMarkerText,
                                "    alpha, beta - sum mary",
                                "    gamma,",
                                "    " + std::string(20, 'l') + " -" + std::string(50, 's'),
                                " cont",
                                "",
                                "body text",
                                " \x96\xBC",
                                "   \x96\xBC",
                                "xx\x96\xBC",
                                std::string(80, 'v'),
                                std::string(200, 'u'),
                                "a\rb",
                                "\r",
                                "\x1A",
                                "    , - x",
                                "    b -x",
                                std::string("    n\0ul - s", 12)};
  std::string manual;
  // From 0 to 399 draws, so the manual may be empty.
  size_t lines = random() % 400;
  for (size_t i = 0; i < lines; ++i) {
    const std::string& piece = pieces[random() % std::size(pieces)];
    // Three in four draws of this byte are dropped, line end included, so it comes up about once
    // in 76 draws (1/19 of 1/4).
    if (piece == "\x1A" && random() % 4 != 0) continue;
    manual += piece;
    manual += random() % 3 == 0 ? "\n" : "\r\n";
  }
  return manual;
}
