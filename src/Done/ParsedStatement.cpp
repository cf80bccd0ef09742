#include "Done/ParsedStatement.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BailErrorStrategy.h"
#include "BaseErrorListener.h"
#include "DoneLexer.h"
#include "Exceptions.h"

namespace ztk::done {
namespace {

// Parse-tree depth (rule contexts from the statement down) beyond which an expression is
// rejected. The parser and the evaluator both recurse once per level, so without a bound a text
// of a few thousand "(" or "!" would overflow the stack; real expressions stay far below it
// (each level of parentheses costs about fifteen rule levels).
constexpr int MaxRuleDepth = 1000;

// How the first stage gives up on a text nested too deeply, apart from its syntax errors; the
// statement then throws the plain std::runtime_error that callers see.
struct NestedTooDeeply {};

// What bounds the second stage on the calling thread (see ParsedStatement::RepairBound).
ParsedStatement::RepairBound& repairBoundOfThread() {
  thread_local ParsedStatement::RepairBound bound = ParsedStatement::DefaultRepairBound;
  return bound;
}

// CPU time the calling thread has used, in nanoseconds.
std::int64_t threadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Work (see BudgetedSimulator) between two readings of the thread's CPU time: a fraction of a
// millisecond of prediction, so that a refused text holds the thread no more than a few
// milliseconds past its bound. A reading is a system call, that clock having no fast path, of about 1.8 µs here: the
// repairs of the typo benchmarks cost what the unbounded default parse costs.
constexpr std::uint64_t WorkBetweenClockReadings = 4096;
// Texts longer than this have the CPU time of their first stage counted in the repair's bound
// (see the constructor).
constexpr size_t TimedFirstStageSize = 4096;
// Each configuration carried over a token of lookahead counts as this many units: moving it
// costs about what a closure step does.
constexpr std::uint64_t ReachedConfigurationWork = 2;

// The runtime's prediction with its full-context work bounded by the CPU time of the calling
// thread. Full-context prediction (what the second stage falls back to where SLL finds a
// conflict) walks the epsilon closure of its configurations through the whole rule stack, and
// every state visited passes through closureCheckingStopState; at each token of lookahead it
// moves every configuration it holds over that token (computeReachSet) before closing them
// again. Both are counted as units of work, and every WorkBetweenClockReadings units the
// thread's CPU time is read: once the repair has used its bound (or, where a test sets one, done
// more units than its count), the closure adds nothing more, so the prediction still under way
// ends within a few steps per token of lookahead, and it is refused with RepairTooCostly. The
// SLL decisions of the second stage are checked against the same time as each prediction
// begins; their closures are never cut short, because their results go into the DFA cache that
// every parser shares (full-context results are never cached). The runtime is never unwound
// from inside a prediction, whose sets it owns by raw pointers on the way.
class BudgetedSimulator : public antlr4::atn::ParserATNSimulator {
 public:
  // Thrown out of adaptivePredict once the bound is reached; it passes the generated rules,
  // which catch only recognition errors, like the depth guard's exception.
  struct RepairTooCostly {};

  using ParserATNSimulator::ParserATNSimulator;

  // Starts the bound of a repair that began at `start` (the thread's CPU time, in nanoseconds).
  void startRepair(const ParsedStatement::RepairBound& bound, std::int64_t start) {
    work_ = 0;
    nextReading_ = WorkBetweenClockReadings;
    maxWork_ = bound.work;
    const auto allowed = static_cast<std::int64_t>(bound.cpuTime.count());
    deadline_ = allowed >= INT64_MAX - start ? INT64_MAX : start + allowed;
    spent_ = false;
  }

  size_t adaptivePredict(antlr4::TokenStream* input, size_t decision, antlr4::ParserRuleContext* outer) override {
    // A decision that begins after the bound is reached is not taken; each call is a unit, so
    // that a run of SLL decisions also reads the clock now and then.
    count(1);
    if (spent_) throw RepairTooCostly();
    size_t alternative = 0;
    try {
      alternative = ParserATNSimulator::adaptivePredict(input, decision, outer);
    } catch (const antlr4::RecognitionException&) {
      // A closure cut short may leave no viable alternative; that is the bound's doing.
      if (spent_) throw RepairTooCostly();
      throw;
    }
    if (spent_) throw RepairTooCostly();
    return alternative;
  }

 protected:
  // Each full-context prediction first turns the whole rule stack into a prediction context.
  std::unique_ptr<antlr4::atn::ATNConfigSet> computeStartState(antlr4::atn::ATNState* state,
                                                               antlr4::RuleContext* context, bool fullCtx) override {
    if (fullCtx) count(static_cast<std::uint64_t>(context->depth()));
    return ParserATNSimulator::computeStartState(state, context, fullCtx);
  }

  std::unique_ptr<antlr4::atn::ATNConfigSet> computeReachSet(antlr4::atn::ATNConfigSet* closure, size_t token,
                                                             bool fullCtx) override {
    if (fullCtx) count(ReachedConfigurationWork * closure->size());
    return ParserATNSimulator::computeReachSet(closure, token, fullCtx);
  }

  void closureCheckingStopState(const std::shared_ptr<antlr4::atn::ATNConfig>& config,
                                antlr4::atn::ATNConfigSet* configs, antlr4::atn::ATNConfig::Set& closureBusy,
                                bool collectPredicates, bool fullCtx, int depth, bool treatEofAsEpsilon) override {
    if (fullCtx) {
      if (spent_) return;
      count(1);
      if (spent_) return;
    }
    ParserATNSimulator::closureCheckingStopState(config, configs, closureBusy, collectPredicates, fullCtx, depth,
                                                 treatEofAsEpsilon);
  }

 private:
  void count(std::uint64_t units) {
    work_ += units;
    if (work_ < nextReading_) return;
    nextReading_ = work_ + WorkBetweenClockReadings;
    if (work_ > maxWork_ || threadCpuNanoseconds() > deadline_) spent_ = true;
  }

  std::uint64_t work_ = 0;
  std::uint64_t nextReading_ = WorkBetweenClockReadings;
  std::uint64_t maxWork_ = UINT64_MAX;
  std::int64_t deadline_ = INT64_MAX;
  bool spent_ = false;
};

// The generated parser with a guard on depth: entering a rule deeper than MaxRuleDepth fails the
// parse with a std::runtime_error instead of recursing further (NestedTooDeeply on the first
// stage). Prediction is SLL on the first stage and the runtime's default (full context where SLL
// finds a conflict) on the second, where its full-context work is bounded by BudgetedSimulator.
class GuardedDoneParser : public DoneParser {
 public:
  GuardedDoneParser(antlr4::TokenStream* input, bool sllOnly) : DoneParser(input), sllOnly_(sllOnly) {
    auto* simulator = getInterpreter<antlr4::atn::ParserATNSimulator>();
    if (sllOnly) {
      simulator->setPredictionMode(antlr4::atn::PredictionMode::SLL);
      return;
    }
    // The same ATN, DFAs and context cache as the generated parser's own simulator.
    budgeted_ =
        new BudgetedSimulator(this, simulator->atn, simulator->decisionToDFA, simulator->getSharedContextCache());
    delete _interpreter;  // the generated destructor deletes the one in its place
    _interpreter = budgeted_;
  }

  void reset() override {
    DoneParser::reset();
    rulesEntered_ = 0;
  }

  // Starts the bound on the second stage's work; a parse there begins right after.
  void startRepair(const ParsedStatement::RepairBound& bound, std::int64_t start) {
    budgeted_->startRepair(bound, start);
  }

  void enterRule(antlr4::ParserRuleContext* context, size_t state, size_t ruleIndex) override {
    // A context is no deeper than the number of rules entered so far in this parse, so the
    // depth, a walk up to the root, is only measured once that number could exceed the bound.
    if (++rulesEntered_ > MaxRuleDepth && context->depth() > MaxRuleDepth) {
      if (sllOnly_) throw NestedTooDeeply();
      throw std::runtime_error("expression nested too deeply");
    }
    DoneParser::enterRule(context, state, ruleIndex);
  }

 protected:
  // As the runtime adds a rule's context to its parent's children, without its dynamic_cast: the
  // parent of a context this parser creates is always one of its rule contexts.
  void addContextToParseTree() override {
    if (_ctx->parent != nullptr) static_cast<antlr4::ParserRuleContext*>(_ctx->parent)->addChild(_ctx);
  }

 private:
  bool sllOnly_;
  int rulesEntered_ = 0;
  BudgetedSimulator* budgeted_ = nullptr;
};

// Decodes UTF-8 strictly (RFC 3629): no overlong forms, no surrogates, nothing beyond U+10FFFF,
// no truncated sequence. Anything else is the runtime's own rejection of text that is not UTF-8.
std::u32string decodeUtf8(const std::string& text, size_t from) {
  std::u32string decoded;
  decoded.reserve(text.size() - from);
  const auto byteAt = [&text](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const auto fail = [] { throw antlr4::IllegalArgumentException("UTF-8 string contains an illegal byte sequence"); };
  for (size_t i = from; i < text.size();) {
    const unsigned lead = byteAt(i);
    if (lead < 0x80) {
      decoded.push_back(lead);
      ++i;
      continue;
    }
    // The length of the sequence and the range of its second byte, which rules out overlong
    // forms, surrogates and code points beyond U+10FFFF; further bytes are 80 to BF.
    size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      fail();
    }
    for (size_t k = 1; k < length; ++k) {
      const unsigned next = byteAt(i + k);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) fail();
      code = (code << 6) | (next & 0x3F);
    }
    decoded.push_back(code);
    i += length;
  }
  return decoded;
}

// The runtime's input stream over a text decoded as above, with its leading byte-order mark
// dropped. The runtime narrows token texts through the standard library's converter; an
// all-ASCII text (every expression a back-end sends, in practice) has one character per byte, so
// it is widened and its texts narrowed directly, with the same results.
class DoneInputStream : public antlr4::ANTLRInputStream {
 public:
  // Replaces the text and starts again from its beginning.
  void reload(const std::string& text) {
    ascii_ = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii_) {
      _data.assign(text.begin(), text.end());
    } else {
      _data = decodeUtf8(text, text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0);
    }
    p = 0;
  }

  std::string getText(const antlr4::misc::Interval& interval) override {
    if (!ascii_ || interval.a < 0 || interval.b < interval.a || static_cast<size_t>(interval.b) >= _data.size()) {
      return ANTLRInputStream::getText(interval);
    }
    std::string text(static_cast<size_t>(interval.b - interval.a + 1), '\0');
    std::transform(_data.begin() + interval.a, _data.begin() + interval.b + 1, text.begin(),
                   [](char32_t c) { return static_cast<char>(c); });
    return text;
  }

 private:
  bool ascii_ = true;
};

// Ends the first stage at the lexer's first error, before anything is written.
class StopAtLexerError : public antlr4::BaseErrorListener {
 public:
  void syntaxError(antlr4::Recognizer*, antlr4::Token*, size_t, size_t, const std::string&,
                   std::exception_ptr) override {
    throw antlr4::ParseCancellationException("lexer error");
  }
};

StopAtLexerError stopAtLexerError;

// The lines the runtime's console listener writes for the second stage's syntax errors, in the
// same form and order, kept until the parse is through: a text refused part way writes nothing.
class CollectedErrors : public antlr4::BaseErrorListener {
 public:
  void syntaxError(antlr4::Recognizer*, antlr4::Token*, size_t line, size_t charPositionInLine,
                   const std::string& message, std::exception_ptr) override {
    lines_ += "line " + std::to_string(line) + ":" + std::to_string(charPositionInLine) + " " + message + "\n";
  }

  void write() const {
    if (lines_.empty()) return;
    std::cerr.write(lines_.data(), static_cast<std::streamsize>(lines_.size()));
    std::cerr.flush();
  }

 private:
  std::string lines_;
};

}  // namespace

// An input stream, lexer, token stream and parser wired together, set up for one of the stages.
struct ParsedStatement::Recogniser {
  explicit Recogniser(bool sllOnly) : lexer(&input), tokens(&lexer), parser(&tokens, sllOnly) {
    lexer.removeErrorListeners();
    parser.removeErrorListeners();
    if (sllOnly) {
      lexer.addErrorListener(&stopAtLexerError);
      parser.setErrorHandler(std::make_shared<antlr4::BailErrorStrategy>());
    } else {
      lexer.addErrorListener(&errors);
      parser.addErrorListener(&errors);
    }
  }

  // Starts over on a new text, as a freshly built recogniser would.
  void load(const std::string& expression) {
    input.reload(expression);
    lexer.reset();
    clear();
  }

  // Drops the tokens and the tree of the last parse.
  void clear() {
    tokens.setTokenSource(&lexer);
    parser.setTokenStream(&tokens);
  }

  DoneInputStream input;
  CollectedErrors errors;  // the second stage's; declared before the lexer and parser that hold it
  DoneLexer lexer;
  antlr4::CommonTokenStream tokens;
  GuardedDoneParser parser;
};

namespace {

using Recogniser = ParsedStatement::Recogniser;

// First-stage recognisers a thread has finished with, kept for its next parses: building one
// costs more than resetting it. Each is used by one ParsedStatement at a time, so threads share
// nothing here but the runtime's own prediction caches, which it guards itself. A recogniser
// keeps the buffers its last text needed, so one that read a long text is not kept.
constexpr size_t MaxIdleRecognisers = 4;
constexpr size_t MaxKeptTextSize = 4096;

struct IdleRecognisers {
  // Room for all of them from the start: releasing one (in a destructor) never allocates.
  IdleRecognisers() { recognisers.reserve(MaxIdleRecognisers); }
  ~IdleRecognisers();

  std::vector<std::unique_ptr<Recogniser>> recognisers;
};

thread_local IdleRecognisers idleRecognisers;
// Set once the thread's idle list is gone (at thread exit), for statements released after it.
thread_local bool idleRecognisersGone = false;

IdleRecognisers::~IdleRecognisers() { idleRecognisersGone = true; }

std::unique_ptr<Recogniser> takeFirstStage(const std::string& expression) {
  std::unique_ptr<Recogniser> recogniser;
  if (!idleRecognisersGone && !idleRecognisers.recognisers.empty()) {
    recogniser = std::move(idleRecognisers.recognisers.back());
    idleRecognisers.recognisers.pop_back();
  } else {
    recogniser = std::make_unique<Recogniser>(true);
  }
  recogniser->load(expression);
  return recogniser;
}

void releaseFirstStage(std::unique_ptr<Recogniser> recogniser) {
  if (idleRecognisersGone || recogniser->input.size() > MaxKeptTextSize ||
      idleRecognisers.recognisers.size() >= MaxIdleRecognisers) {
    return;
  }
  recogniser->clear();
  idleRecognisers.recognisers.push_back(std::move(recogniser));
}

}  // namespace

ParsedStatement::ParsedStatement(const std::string& expression, Stages stages) {
  // A malformed text holds the thread for its first stage too, which reads it up to its first
  // error and is not bounded (it reads every well-formed text in full): the bound on the repair
  // counts the thread's CPU time from the start of the first stage. The clock is read here only
  // for a text over 4 KB: the first stage of a shorter one takes a millisecond or two at most,
  // and a longer one's parse takes over half a millisecond, a few hundred times a reading.
  const std::int64_t firstStageStart = expression.size() > TimedFirstStageSize ? threadCpuNanoseconds() : -1;
  if (stages == Stages::SllFirst) {
    std::unique_ptr<Recogniser> first = takeFirstStage(expression);
    try {
      DoneParser::StatementContext* tree = first->parser.statement();
      // Full-context prediction may look further ahead than SLL did; the rest must lex cleanly,
      // so that the second stage could not have reported anything there either.
      first->tokens.fill();
      recogniser_ = std::move(first);
      tree_ = tree;
      parsedWithSll_ = true;
      return;
    } catch (const antlr4::ParseCancellationException&) {
    } catch (const NestedTooDeeply&) {
      // Refused as the second stage would refuse it, without reading it again: up to here
      // there was no syntax error, and it enters the same rules.
      releaseFirstStage(std::move(first));
      throw std::runtime_error("expression nested too deeply");
    }
    releaseFirstStage(std::move(first));
  }
  // The repair's CPU time runs from the start of the first stage, or from here.
  const std::int64_t repairStart = firstStageStart >= 0 ? firstStageStart : threadCpuNanoseconds();
  recogniser_ = std::make_unique<Recogniser>(false);
  recogniser_->load(expression);
  // The right operand of "??" may be a null_coalescing_expression or an expression, and wherever
  // one fits the other does too; full-context prediction explores both at every "??" still ahead,
  // to the end of the text, which doubles its cost with each (twenty take seconds). The
  // simulator refuses a text once its repair has used the CPU time of any real expression's,
  // rather than hold the main queue.
  recogniser_->parser.startRepair(repairBoundOfThread(), repairStart);
  try {
    tree_ = recogniser_->parser.statement();
  } catch (const BudgetedSimulator::RepairTooCostly&) {
    throw std::runtime_error("malformed expression too costly to repair");
  }
  recogniser_->errors.write();
}

ParsedStatement::~ParsedStatement() {
  if (parsedWithSll_) releaseFirstStage(std::move(recogniser_));
}

DoneParser& ParsedStatement::parser() const { return recogniser_->parser; }

const ParsedStatement::RepairBound ParsedStatement::DefaultRepairBound{std::chrono::milliseconds(275), UINT64_MAX};

void ParsedStatement::setRepairBound(const RepairBound& bound) { repairBoundOfThread() = bound; }

ParsedStatement::RepairBound ParsedStatement::repairBound() { return repairBoundOfThread(); }

}  // namespace ztk::done

// The runtime's Parser::exitRule without its dynamic_cast: the parent of a context this parser
// creates is always one of its rule contexts (see Done.cmake).
void DoneParser::exitRule() {
  _ctx->stop = _input->LT(_matchedEOF ? 1 : -1);
  if (!_parseListeners.empty()) triggerExitRuleEvent();
  setState(_ctx->invokingState);
  _ctx = static_cast<antlr4::ParserRuleContext*>(_ctx->parent);
}
