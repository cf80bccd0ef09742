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
// (written once the parse is through). Both stages together are bounded by a count of their
// work and by the CPU time of the calling thread (see RepairBound), and a text over 128 KB is not
// read at all: on the worst shapes measured here (100,000 "(" or "!" still open after "X ??" or
// a name, thousands of comments never closed, a malformed sum of 128 KB, "??" chains with a typo)
// a text holds the thread for 0.3 s at most, and what it leaves in the prediction cache that
// every parser shares is bounded.
//
// The first stage's lexer, token stream and parser are built once per thread and reset for each
// text (a statement alive at the same time as another on its thread gets one of its own); the
// second stage builds its own.
//
// Throws, before writing anything: antlr4::IllegalArgumentException "UTF-8 string contains an
// illegal byte sequence" for text that is not UTF-8; std::runtime_error "expression too long" for
// a text over 128 KB, "expression nested too deeply" for a tree deeper than the parser allows,
// "expression too costly to parse" for a text whose first stage goes past its bound, and
// "malformed expression too costly to repair" for one whose second stage does.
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

  // What bounds a parse, both stages, on one thread. Its work is counted in units that depend on
  // the text alone (the characters lexed, every step of lookahead, the states of SLL prediction
  // reached for the first time, the full-context closure, the rules entered and the error
  // recovery), whatever earlier parses left in the shared caches: a parse whose count stays
  // within the untimed work always goes through, on any machine and beside any other thread.
  // Past that, it is refused once it has used the CPU time of the calling thread (read as it
  // works, from when its count reaches 16,384 units, a few milliseconds into the parse: a parse
  // that stays below it never reads the clock), once it has done more units than the work, or
  // once the prediction states it builds for itself, past what a lookahead may leave in the
  // shared cache, hold some 65,000 configurations, whichever comes first.
  // The default lets a parse through whatever its CPU time up to 1,200,000 units (0.1 to 0.22 s
  // of the shapes measured here, at 80 to 180 ns a unit), and after that refuses it at 275 ms of
  // CPU time: a text that the unbounded default parse repairs within a quarter of a second goes
  // through on one thread here.
  // A test sets the bound it needs, for the calling thread only, and puts the default back when
  // done.
  struct RepairBound {
    std::chrono::nanoseconds cpuTime;
    std::uint64_t work;
    std::uint64_t untimedWork = 0;
  };
  static constexpr std::uint64_t DefaultUntimedWork = 1'200'000;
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
