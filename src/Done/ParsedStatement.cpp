#include "Done/ParsedStatement.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BailErrorStrategy.h"
#include "BaseErrorListener.h"
#include "DefaultErrorStrategy.h"
#include "DoneLexer.h"
#include "Exceptions.h"

namespace ztk::done {
namespace {

// Parse-tree depth (rule contexts from the statement down) beyond which an expression is
// rejected. The parser and the evaluator both recurse once per level, so without a bound a text
// of a few thousand "(" or "!" would overflow the stack; real expressions stay far below it
// (each level of parentheses costs about fifteen rule levels).
constexpr int MaxRuleDepth = 1000;

// The longest text parsed, in bytes: a hundred times a long sign-in expression. The repair of a
// malformed text this long, and the freeing of its tree, take some 0.15 s here.
constexpr size_t MaxExpressionSize = 128 * 1024;

// How the first stage gives up on a text nested too deeply, apart from its syntax errors; the
// statement then throws the plain std::runtime_error that callers see.
struct NestedTooDeeply {};

// What bounds a parse on the calling thread (see ParsedStatement::RepairBound).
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

// Work after which the thread's CPU time is first read, as the start of the parse's time: what
// came before takes a few milliseconds at most, and a parse that stays below it (every real
// expression) never reads the clock, a system call of about 1.8 µs here.
constexpr std::uint64_t ClockStartWork = 16'384;
// Work between two readings of the clock once the untimed work is done: a fraction of a
// millisecond, so that a refused text holds the thread no more than a few milliseconds past
// its bound.
constexpr std::uint64_t WorkBetweenClockReadings = 4096;
// Each configuration carried over a token of lookahead by full-context prediction counts as this
// many units: moving it costs about what a closure step does.
constexpr std::uint64_t ReachedConfigurationWork = 2;
// Each configuration of a state of SLL prediction that a parse reaches for the first time counts
// as this many units: building the state, which the runtime does when no parse has reached it
// before, costs about as much as that many cached steps.
constexpr std::uint64_t NewStateConfigurationWork = 24;
// A token lexed counts as this many units, and one more for every CharactersPerUnit characters
// of it; so does a rule the parser enters.
constexpr std::uint64_t TokenWork = 2;
constexpr std::uint64_t CharactersPerUnit = 8;
constexpr std::uint64_t RuleWork = 2;

// The configurations that the states one prediction reaches may hold in all (counted as it
// steps, a state as often as it is reached) for the states it builds to go into the prediction
// cache that every parser shares. Real expressions stay far below it (a "??" operand of some
// kilobytes); the states of a lookahead that goes further are the parse's own, and go with it. So
// what a text can leave in the shared cache is bounded, whatever its shape, and so is the depth
// of the contexts the cache holds, which are freed one within another.
constexpr size_t SharedConfigurations = 16'384;
// The configurations that the states of its own a parse builds may hold in all: past them, and
// past its untimed work, it is refused. No real expression builds any; a lookahead that needs
// this many (thousands of "(" still open ahead) is a tenth of a second of work or more here, and
// what the parse builds it frees again.
constexpr size_t MaxOwnConfigurations = 65'536;

using antlr4::dfa::DFAState;

// The work of one parse, counted in units that depend on the text alone: the characters the
// lexer reads, every step of lookahead of every prediction (cached or not, so that what earlier
// parses left in the shared caches changes no count), the states of SLL prediction that the parse
// reaches for the first time, the full-context closure, the rules entered and the error
// recovery. A parse whose count stays within the bound's untimed work always goes through; past
// it, it is refused once the thread's CPU time since the parse began goes past the bound's time,
// once the count goes past the bound's work, or once its own states hold MaxOwnConfigurations.
// It owns the states of SLL prediction that lie too deep in a lookahead for the shared cache,
// for both stages.
class ParseWork {
 public:
  explicit ParseWork(const ParsedStatement::RepairBound& bound)
      : bound_(bound), nextCheck_(std::min(ClockStartWork, limitCheck())) {
    reached_.swap(idleReached());
  }

  ~ParseWork() {
    // The table goes back to the thread, emptied, for its next parse: allocating it costs a good
    // part of a short parse. One grown large is not kept; nor is none, which would leave the
    // thread without the one another parse gave back (a recogniser's work, made while its parse
    // held the table, has none).
    if (!reached_.empty() && reached_.size() <= MaxKeptReachedSlots) {
      std::fill(reached_.begin(), reached_.end(), Reached{});
      reached_.swap(idleReached());
    }
    // Each state's contexts extend those of the states before it: the last first, so that
    // freeing one never walks a long chain of them.
    while (!owned_.empty()) {
      delete owned_.back();
      owned_.pop_back();
    }
  }

  ParseWork(const ParseWork&) = delete;
  ParseWork& operator=(const ParseWork&) = delete;

  void count(std::uint64_t units) {
    work_ += units;
    if (work_ >= nextCheck_) check();
  }
  bool spent() const { return spent_; }

  // Whether the parse reaches a state of these configurations for the first time, in the shared
  // cache or among its own.
  bool firstReach(DFAState* state) {
    if (reached_.empty()) reached_.assign(InitialReachedSlots, Reached{});
    const size_t hash = state->configs->hashCode();
    const size_t mask = reached_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      Reached& held = reached_[slot];
      if (held.state == nullptr) {
        held = {hash, state};
        if (++reachedCount_ * 2 > reached_.size()) growReached();
        return true;
      }
      if (held.state == state || (held.hash == hash && *held.state == *state)) return false;
    }
  }

  // The parse's own state of decision `decision` with the configurations of `state`: the one it
  // has already, or `state`, which it then takes. (The runtime deletes a state it made that is
  // not taken.)
  DFAState* ownState(size_t decision, DFAState* state) {
    state->configs->setReadonly(true);
    const auto [at, added] = ownStates_[decision].insert(state);
    if (!added) return *at;
    state->stateNumber = OwnStateNumber;
    owned_.push_back(state);
    ownConfigurations_ += state->configs->size();
    if (ownConfigurations_ > MaxOwnConfigurations && work_ > bound_.untimedWork) refuse();
    return state;
  }

  static bool owns(const DFAState* state) { return state->stateNumber == OwnStateNumber; }

 private:
  std::uint64_t limitCheck() const { return bound_.work == UINT64_MAX ? UINT64_MAX : bound_.work + 1; }

  void check() {
    if (work_ > bound_.work) return refuse();
    const std::int64_t now = threadCpuNanoseconds();
    if (start_ < 0) {
      start_ = now;
      nextCheck_ = std::min(std::max(bound_.untimedWork, work_ + 1), limitCheck());
      return;
    }
    if (work_ > bound_.untimedWork && now - start_ > bound_.cpuTime.count()) return refuse();
    nextCheck_ = std::min(work_ + WorkBetweenClockReadings, limitCheck());
  }

  void refuse() {
    spent_ = true;
    nextCheck_ = UINT64_MAX;
  }

  // What marks a state as the parse's own: the shared cache numbers its states from 0, and its
  // error state is the largest number.
  static constexpr int OwnStateNumber = -2;

  // The states reached so far, in an open-addressed table of a power of two slots, at most half
  // of them taken.
  static constexpr size_t InitialReachedSlots = 128;

  static constexpr size_t MaxKeptReachedSlots = 1024;

  struct Reached {
    size_t hash = 0;  // of the state's configurations
    DFAState* state = nullptr;
  };

  static std::vector<Reached>& idleReached() {
    thread_local std::vector<Reached> idle;
    return idle;
  }

  void growReached() {
    std::vector<Reached> old(reached_.size() * 2);
    old.swap(reached_);
    const size_t mask = reached_.size() - 1;
    for (const Reached& held : old) {
      if (held.state == nullptr) continue;
      size_t slot = held.hash & mask;
      while (reached_[slot].state != nullptr) slot = (slot + 1) & mask;
      reached_[slot] = held;
    }
  }

  ParsedStatement::RepairBound bound_;
  std::uint64_t work_ = 0;
  std::uint64_t nextCheck_;
  std::int64_t start_ = -1;
  bool spent_ = false;
  std::vector<Reached> reached_;
  size_t reachedCount_ = 0;
  std::unordered_map<size_t, std::unordered_set<DFAState*, DFAState::Hasher, DFAState::Comparer>> ownStates_;
  std::vector<DFAState*> owned_;  // in the order they were made
  size_t ownConfigurations_ = 0;
};

// Thrown once a parse has done its work; it passes the generated rules, which catch only
// recognition errors, like the depth guard's exception.
struct TooCostly {};

// The runtime's prediction with its work counted (see ParseWork). SLL prediction steps from
// state to state of the DFA cache, building a state where no parse reached it before; each step
// counts, with the configurations of a state the parse reaches for the first time. Once the work
// is done, the next step is not taken: the prediction is left before the runtime builds
// anything, so the cache only ever holds whole states. Once the states one prediction reached
// hold SharedConfigurations, a state it builds is the parse's own, and no state of the shared
// cache leads to it.
// Full-context prediction (what the second stage falls back to where SLL finds a conflict) walks
// the epsilon closure of its configurations through the whole rule stack, and every state
// visited passes through closureCheckingStopState; at each token of lookahead it moves every
// configuration it holds over that token (computeReachSet) before closing them again. Both are
// counted; once the work is done the closure adds nothing more, so the prediction still under
// way ends within a few steps per token of lookahead (the runtime owns its sets by raw pointers
// on the way, so it is not unwound from inside), and it is refused as it returns.
class BudgetedSimulator : public antlr4::atn::ParserATNSimulator {
 public:
  using ParserATNSimulator::ParserATNSimulator;

  void setWork(ParseWork* work) { work_ = work; }

  size_t adaptivePredict(antlr4::TokenStream* input, size_t decision, antlr4::ParserRuleContext* outer) override {
    work_->count(1);
    if (work_->spent()) throw TooCostly();
    configurations_ = 0;
    size_t alternative = 0;
    try {
      alternative = ParserATNSimulator::adaptivePredict(input, decision, outer);
    } catch (const antlr4::RecognitionException&) {
      // A closure cut short may leave no viable alternative; that is the bound's doing.
      if (work_->spent()) throw TooCostly();
      throw;
    }
    if (work_->spent()) throw TooCostly();
    return alternative;
  }

 protected:
  DFAState* getExistingTargetState(DFAState* previous, size_t token) override {
    if (work_->spent()) throw TooCostly();
    DFAState* target = ParserATNSimulator::getExistingTargetState(previous, token);
    if (target != nullptr) reached(target);
    return target;
  }

  DFAState* computeTargetState(antlr4::dfa::DFA& dfa, DFAState* previous, size_t token) override {
    DFAState* target = ParserATNSimulator::computeTargetState(dfa, previous, token);
    reached(target);
    return target;
  }

  // While the prediction's states have held up to SharedConfigurations, a new state goes into the
  // shared cache, as the runtime adds it, with the edge to it; past them it is the parse's own,
  // with an edge to it only from one of the parse's own. (Past them, the steps from a state of
  // the shared cache are taken as its edges lead, which another parse may have added before it
  // went so far.)
  DFAState* addDFAEdge(antlr4::dfa::DFA& dfa, DFAState* from, ssize_t token, DFAState* to) override {
    if (configurations_ <= SharedConfigurations) return ParserATNSimulator::addDFAEdge(dfa, from, token, to);
    if (to != ERROR.get()) to = work_->ownState(dfa.decision, to);
    if (from != nullptr && token <= static_cast<ssize_t>(atn.maxTokenType) && ParseWork::owns(from)) {
      from->edges[token] = to;
    }
    return to;
  }

  // Each full-context prediction first turns the whole rule stack into a prediction context.
  std::unique_ptr<antlr4::atn::ATNConfigSet> computeStartState(antlr4::atn::ATNState* state,
                                                               antlr4::RuleContext* context, bool fullCtx) override {
    if (fullCtx) work_->count(static_cast<std::uint64_t>(context->depth()));
    return ParserATNSimulator::computeStartState(state, context, fullCtx);
  }

  std::unique_ptr<antlr4::atn::ATNConfigSet> computeReachSet(antlr4::atn::ATNConfigSet* closure, size_t token,
                                                             bool fullCtx) override {
    if (fullCtx) work_->count(ReachedConfigurationWork * closure->size());
    return ParserATNSimulator::computeReachSet(closure, token, fullCtx);
  }

  void closureCheckingStopState(const std::shared_ptr<antlr4::atn::ATNConfig>& config,
                                antlr4::atn::ATNConfigSet* configs, antlr4::atn::ATNConfig::Set& closureBusy,
                                bool collectPredicates, bool fullCtx, int depth, bool treatEofAsEpsilon) override {
    if (fullCtx) {
      if (work_->spent()) return;
      work_->count(1);
      if (work_->spent()) return;
    }
    ParserATNSimulator::closureCheckingStopState(config, configs, closureBusy, collectPredicates, fullCtx, depth,
                                                 treatEofAsEpsilon);
  }

 private:
  void reached(DFAState* state) {
    std::uint64_t units = 1;
    if (state != ERROR.get()) {
      const size_t configurations = state->configs->size();
      configurations_ += configurations;
      if (work_->firstReach(state)) units += NewStateConfigurationWork * configurations;
    }
    work_->count(units);
  }

  ParseWork* work_ = nullptr;
  size_t configurations_ = 0;  // of the states the prediction under way reached
};

// The generated parser with a guard on depth: entering a rule deeper than MaxRuleDepth fails the
// parse with a std::runtime_error instead of recursing further (NestedTooDeeply on the first
// stage). Prediction is SLL on the first stage and the runtime's default (full context where SLL
// finds a conflict) on the second; its work, and each rule entered, count (BudgetedSimulator).
class GuardedDoneParser : public DoneParser {
 public:
  GuardedDoneParser(antlr4::TokenStream* input, bool sllOnly) : DoneParser(input), sllOnly_(sllOnly) {
    auto* simulator = getInterpreter<antlr4::atn::ParserATNSimulator>();
    // The same ATN, DFAs and context cache as the generated parser's own simulator.
    budgeted_ =
        new BudgetedSimulator(this, simulator->atn, simulator->decisionToDFA, simulator->getSharedContextCache());
    delete _interpreter;  // the generated destructor deletes the one in its place
    _interpreter = budgeted_;
    if (sllOnly) budgeted_->setPredictionMode(antlr4::atn::PredictionMode::SLL);
  }

  void reset() override {
    DoneParser::reset();
    rulesEntered_ = 0;
  }

  void setWork(ParseWork* work) {
    work_ = work;
    budgeted_->setWork(work);
  }

  void enterRule(antlr4::ParserRuleContext* context, size_t state, size_t ruleIndex) override {
    // A context is no deeper than the number of rules entered so far in this parse, so the
    // depth, a walk up to the root, is only measured once that number could exceed the bound.
    if (++rulesEntered_ > MaxRuleDepth && context->depth() > MaxRuleDepth) {
      if (sllOnly_) throw NestedTooDeeply();
      throw std::runtime_error("expression nested too deeply");
    }
    work_->count(RuleWork);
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
  ParseWork* work_ = nullptr;
};

// The runtime's default error strategy, with the work of its recovery counted: each error it
// reports or recovers from looks up the rule stack for the tokens that may follow, and a "no
// viable alternative" line quotes every token the prediction read.
class CountedErrorStrategy : public antlr4::DefaultErrorStrategy {
 public:
  explicit CountedErrorStrategy(ParseWork*& work) : work_(work) {}

  void reportError(antlr4::Parser* recognizer, const antlr4::RecognitionException& e) override {
    countDepth(recognizer);
    DefaultErrorStrategy::reportError(recognizer, e);
  }

 protected:
  void reportNoViableAlternative(antlr4::Parser* recognizer, const antlr4::NoViableAltException& e) override {
    const antlr4::Token* from = e.getStartToken();
    const antlr4::Token* to = e.getOffendingToken();
    if (from != nullptr && to != nullptr && to->getTokenIndex() > from->getTokenIndex()) {
      work_->count(to->getTokenIndex() - from->getTokenIndex());
    }
    DefaultErrorStrategy::reportNoViableAlternative(recognizer, e);
  }

  void reportUnwantedToken(antlr4::Parser* recognizer) override {
    countDepth(recognizer);
    DefaultErrorStrategy::reportUnwantedToken(recognizer);
  }

  void reportMissingToken(antlr4::Parser* recognizer) override {
    countDepth(recognizer);
    DefaultErrorStrategy::reportMissingToken(recognizer);
  }

  antlr4::misc::IntervalSet getErrorRecoverySet(antlr4::Parser* recognizer) override {
    countDepth(recognizer);
    return DefaultErrorStrategy::getErrorRecoverySet(recognizer);
  }

 private:
  void countDepth(antlr4::Parser* recognizer) {
    work_->count(1 + static_cast<std::uint64_t>(recognizer->getContext()->depth()));
  }

  ParseWork*& work_;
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
    // "/*" opens a comment only where a "*/" follows it, at the two characters after it or
    // later: from one character before the last "*/" on, none does.
    const std::u32string_view data(_data);
    const size_t lastClose = data.rfind(U"*/");
    unclosedCommentFrom_ = lastClose == std::u32string_view::npos ? 0 : (lastClose == 0 ? 0 : lastClose - 1);
  }

  // The index from which a "/*" opens no comment.
  size_t unclosedCommentFrom() const { return unclosedCommentFrom_; }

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
  size_t unclosedCommentFrom_ = 0;
};

// The generated lexer with each token's characters counted, and with a "/*" that no "*/" follows
// read at once as what it is, the operator '/': the runtime would look for the end of the comment
// to the end of the text first, at every such "/*" (so that many of them would take a time that
// grows with the square of the text's length), before it falls back to the longest token it
// matched on the way. Once the parse's work is done it reads nothing more: the text ends there,
// and the parse is refused as it comes back. Apart from that, nextToken is the runtime's, with
// its simulator reached directly rather than through a dynamic_cast at every token.
class CountedDoneLexer : public DoneLexer {
 public:
  explicit CountedDoneLexer(antlr4::CharStream* input)
      : DoneLexer(input), simulator_(static_cast<antlr4::atn::LexerATNSimulator*>(_interpreter)) {}

  void setWork(ParseWork* work) { work_ = work; }

  std::unique_ptr<antlr4::Token> nextToken() override {
    // The runtime's input stream keeps the whole text: no mark is needed to read it again.
    while (true) {
      if (hitEOF || work_->spent()) {
        emitEOF();
        return std::move(token);
      }
      token.reset();
      channel = antlr4::Token::DEFAULT_CHANNEL;
      tokenStartCharIndex = _input->index();
      tokenStartCharPositionInLine = simulator_->getCharPositionInLine();
      tokenStartLine = simulator_->getLine();
      _text = "";
      do {
        type = antlr4::Token::INVALID_TYPE;
        size_t matched = 0;
        try {
          matched = match();
        } catch (antlr4::LexerNoViableAltException& e) {
          notifyListeners(e);  // reports the error
          recover(e);
          matched = SKIP;
        }
        if (_input->LA(1) == antlr4::Token::EOF) hitEOF = true;
        if (type == antlr4::Token::INVALID_TYPE) type = matched;
      } while (type == MORE);
      if (type == SKIP) continue;
      if (token == nullptr) emit();
      return std::move(token);
    }
  }

 private:
  size_t match() {
    const size_t from = _input->index();
    size_t matched = 0;
    if (from >= static_cast<const DoneInputStream*>(_input)->unclosedCommentFrom() && _input->LA(1) == '/' &&
        _input->LA(2) == '*') {
      simulator_->consume(_input);
      matched = DoneLexer::DIV;
    } else {
      matched = simulator_->match(_input, mode);
    }
    work_->count(TokenWork + (_input->index() - from) / CharactersPerUnit);
    return matched;
  }

  antlr4::atn::LexerATNSimulator* simulator_;
  ParseWork* work_ = nullptr;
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
  explicit Recogniser(bool sllOnly)
      : lexer(&input),
        tokens(&lexer),
        parser(&tokens, sllOnly),
        errorStrategy(std::make_shared<CountedErrorStrategy>(work)) {
    setWork(nullptr);
    lexer.removeErrorListeners();
    parser.removeErrorListeners();
    if (sllOnly) {
      lexer.addErrorListener(&stopAtLexerError);
      parser.setErrorHandler(std::make_shared<antlr4::BailErrorStrategy>());
    } else {
      lexer.addErrorListener(&errors);
      parser.addErrorListener(&errors);
      parser.setErrorHandler(errorStrategy);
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

  // Counts what the lexer, the parser and the error strategy do in `parseWork`; null once the
  // parse is over, when what the recogniser still does (reading the rest of the tokens for a
  // caller, say) is not bounded.
  void setWork(ParseWork* parseWork) {
    work = parseWork != nullptr ? parseWork : &unbounded;
    lexer.setWork(work);
    parser.setWork(work);
  }

  DoneInputStream input;
  CollectedErrors errors;  // the second stage's; declared before the lexer and parser that hold it
  ParseWork unbounded{{std::chrono::nanoseconds::max(), UINT64_MAX, UINT64_MAX}};
  ParseWork* work = &unbounded;
  CountedDoneLexer lexer;
  antlr4::CommonTokenStream tokens;
  GuardedDoneParser parser;
  std::shared_ptr<CountedErrorStrategy> errorStrategy;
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
  if (expression.size() > MaxExpressionSize) throw std::runtime_error("expression too long");
  // Both stages count their work in one budget, from the first character lexed to the end of the
  // repair.
  ParseWork work(repairBoundOfThread());
  if (stages == Stages::SllFirst) {
    std::unique_ptr<Recogniser> first = takeFirstStage(expression);
    first->setWork(&work);
    bool nestedTooDeeply = false;
    try {
      DoneParser::StatementContext* tree = first->parser.statement();
      // Full-context prediction may look further ahead than SLL did; the rest must lex cleanly,
      // so that the second stage could not have reported anything there either.
      first->tokens.fill();
      if (!work.spent()) {
        first->setWork(nullptr);
        recogniser_ = std::move(first);
        tree_ = tree;
        parsedWithSll_ = true;
        return;
      }
    } catch (const antlr4::ParseCancellationException&) {
      // A syntax error, or the end of the text where the lexer stopped once the work was done.
    } catch (const TooCostly&) {
    } catch (const NestedTooDeeply&) {
      // Refused as the second stage would refuse it, without reading it again: up to here
      // there was no syntax error, and it enters the same rules.
      nestedTooDeeply = true;
    }
    first->setWork(nullptr);
    releaseFirstStage(std::move(first));
    if (nestedTooDeeply) throw std::runtime_error("expression nested too deeply");
    if (work.spent()) throw std::runtime_error("expression too costly to parse");
  }
  recogniser_ = std::make_unique<Recogniser>(false);
  recogniser_->load(expression);
  // The right operand of "??" may be a null_coalescing_expression or an expression, and wherever
  // one fits the other does too; full-context prediction explores both at every "??" still ahead,
  // to the end of the text, which doubles its cost with each (twenty take seconds). The parse's
  // work refuses a text once it goes past any real expression's, rather than hold the main queue.
  recogniser_->setWork(&work);
  try {
    tree_ = recogniser_->parser.statement();
  } catch (const TooCostly&) {
    // Thrown only once the work is spent.
  }
  recogniser_->setWork(nullptr);
  if (work.spent()) throw std::runtime_error("malformed expression too costly to repair");
  recogniser_->errors.write();
}

ParsedStatement::~ParsedStatement() {
  if (parsedWithSll_) releaseFirstStage(std::move(recogniser_));
}

DoneParser& ParsedStatement::parser() const { return recogniser_->parser; }

const ParsedStatement::RepairBound ParsedStatement::DefaultRepairBound{std::chrono::milliseconds(275), UINT64_MAX,
                                                                       DefaultUntimedWork};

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
