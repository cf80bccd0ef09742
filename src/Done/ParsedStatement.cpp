#include "Done/ParsedStatement.h"

#include <algorithm>
#include <stdexcept>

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

// How the first stage gives up on a text nested too deeply: the second stage then decides,
// and throws the plain std::runtime_error that callers see.
struct NestedTooDeeply {};

// The generated parser with two guards that keep every text cheap to parse:
// - Depth: entering a rule deeper than MaxRuleDepth fails the parse with a std::runtime_error
//   instead of recursing further.
// - In full-context parsing, the right operand of "??" may be a null_coalescing_expression or an
//   expression, and wherever one fits the other does too; full-context prediction explores both
//   at every nesting level, which takes exponential time (some twenty chained "??" already take
//   seconds). The choice right after a "??" is therefore predicted without full context (SLL),
//   which resolves the ambiguity to the first alternative at once, as full context would after
//   scanning the whole rest. Every other decision keeps the runtime's default prediction.
class GuardedDoneParser : public DoneParser {
 public:
  GuardedDoneParser(antlr4::TokenStream* input, bool sllOnly) : DoneParser(input), sllOnly_(sllOnly) {
    setPredictionMode(sllOnly ? antlr4::atn::PredictionMode::SLL : antlr4::atn::PredictionMode::LL);
  }

  void enterRule(antlr4::ParserRuleContext* context, size_t state, size_t ruleIndex) override {
    if (context->depth() > MaxRuleDepth) {
      if (sllOnly_) throw NestedTooDeeply();
      throw std::runtime_error("expression nested too deeply");
    }
    if (!sllOnly_) setPredictionMode(antlr4::atn::PredictionMode::LL);
    DoneParser::enterRule(context, state, ruleIndex);
  }

  antlr4::Token* consume() override {
    antlr4::Token* token = DoneParser::consume();
    if (!sllOnly_) {
      setPredictionMode(token->getType() == DoneParser::OP_COALESCING ? antlr4::atn::PredictionMode::SLL
                                                                      : antlr4::atn::PredictionMode::LL);
    }
    return token;
  }

 private:
  void setPredictionMode(antlr4::atn::PredictionMode mode) {
    getInterpreter<antlr4::atn::ParserATNSimulator>()->setPredictionMode(mode);
  }

  bool sllOnly_;
};

// The runtime's input stream, which decodes UTF-8 through the standard library's converters both
// ways: building the stream, and for every token text read from it. An all-ASCII text (every
// expression a back-end sends, in practice) has one character per byte, so it is widened and its
// texts narrowed directly, with the same results; any other text takes the runtime's own road,
// a leading byte-order mark and the rejection of text that is not UTF-8 included.
class DoneInputStream : public antlr4::ANTLRInputStream {
 public:
  explicit DoneInputStream(const std::string& text) {
    ascii_ = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii_) {
      _data.assign(text.begin(), text.end());
      p = 0;
    } else {
      load(text);
    }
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
  bool ascii_ = false;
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

}  // namespace

struct ParsedStatement::Recogniser {
  Recogniser(const std::string& expression, bool sllOnly)
      : input(expression), lexer(&input), tokens(&lexer), parser(&tokens, sllOnly) {}

  DoneInputStream input;
  DoneLexer lexer;
  antlr4::CommonTokenStream tokens;
  GuardedDoneParser parser;
};

ParsedStatement::ParsedStatement(const std::string& expression, Stages stages) {
  if (stages == Stages::SllFirst) {
    auto first = std::make_unique<Recogniser>(expression, true);
    first->lexer.removeErrorListeners();
    first->lexer.addErrorListener(&stopAtLexerError);
    first->parser.removeErrorListeners();
    first->parser.setErrorHandler(std::make_shared<antlr4::BailErrorStrategy>());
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
    }
  }
  recogniser_ = std::make_unique<Recogniser>(expression, false);
  tree_ = recogniser_->parser.statement();
}

ParsedStatement::~ParsedStatement() = default;

DoneParser& ParsedStatement::parser() const { return recogniser_->parser; }

}  // namespace ztk::done
