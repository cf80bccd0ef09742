#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "DoneParser.h"

namespace ztk::done {

// One Done expression parsed with the grammar's entry rule `statement`, as the evaluator parses
// it: the tree, and the lexer and parser that own it (the tree lives as long as this object).
//
// The text is first parsed with SLL prediction and a strategy that stops at the first syntax
// error, without writing anything. That parse is kept when it reads the text without any error,
// lexer errors in the unread rest included: SLL prediction then gives the same tree as the
// runtime's default (full-context) prediction would. Otherwise the text is lexed and parsed again
// from its start as the generated parser parses by default: full-context prediction, the
// runtime's default error strategy and the lines of its console error listeners, so that a
// malformed text gets exactly the repaired tree and the lines on standard error of that parse
// (written once the parse is through). The second stage is bounded by the CPU time of the
// calling thread: once the parse of a malformed text has used a little over a quarter of a
// second, which no real expression's repair comes near, the text is refused (see RepairBound).
//
// The first stage's lexer, token stream and parser are built once per thread and reset for each
// text (a statement alive at the same time as another on its thread gets one of its own); the
// second stage builds its own.
//
// Throws, before writing anything: antlr4::IllegalArgumentException "UTF-8 string contains an
// illegal byte sequence" for text that is not UTF-8; std::runtime_error "expression nested too
// deeply" for a tree deeper than the parser allows, and "malformed expression too costly to
// repair" for a text whose second stage goes past its bound.
class ParsedStatement {
 public:
  // How the text is parsed: in two stages as above, or (for comparison) only the second.
  enum class Stages { SllFirst, FullContextOnly };

  explicit ParsedStatement(const std::string& expression, Stages stages = Stages::SllFirst);
  ~ParsedStatement();
  ParsedStatement(const ParsedStatement&) = delete;
  ParsedStatement& operator=(const ParsedStatement&) = delete;

  DoneParser::StatementContext* tree() const { return tree_; }
  DoneParser& parser() const;
  // Whether the tree came from the first, SLL stage.
  bool parsedWithSll() const { return parsedWithSll_; }

  // What bounds a repair (the second stage) on one thread: the CPU time of that thread that the
  // parse may have used (the first stage's included, for a text over 4 KB), and a count of the
  // second stage's prediction work (the units the implementation counts), whichever it reaches
  // first. The default is 275 ms of CPU time and no count: a text that the unbounded default
  // parse repairs within a quarter of a second goes through, with a tenth to spare for the spread
  // between two runs of the same parse on a shared machine. The clock is read as the repair
  // works, so a refused text holds the thread for the bound and a few milliseconds more: 275 to
  // 279 ms here for a "(" not closed before twelve "??", a dangling "&&" after eleven, and "X ??"
  // twelve times before a sum of 7 or 72 KB whose last operand is missing; 276 ms for the median
  // and 280 ms for the 99th percentile of sign-in texts of 100 bytes to 200 KB with up to twelve
  // "??" and a typo, and up to 330 ms for those of over 160 KB, whose first stage alone takes
  // much of that (as it does for a well-formed text of that size).
  // A test sets the bound it needs (a count does not depend on the speed of the machine), for
  // the calling thread only, and puts the default back when done.
  struct RepairBound {
    std::chrono::nanoseconds cpuTime;
    std::uint64_t work;
  };
  static const RepairBound DefaultRepairBound;
  static void setRepairBound(const RepairBound& bound);
  static RepairBound repairBound();

  // The recogniser that parsed the text (defined and used only in the implementation).
  struct Recogniser;

 private:
  std::unique_ptr<Recogniser> recogniser_;
  DoneParser::StatementContext* tree_ = nullptr;
  bool parsedWithSll_ = false;
};

}  // namespace ztk::done
