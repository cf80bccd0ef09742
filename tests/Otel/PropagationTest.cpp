#include <gtest/gtest.h>

#include "Platform/Otel/Baggage.h"
#include "Platform/Otel/Propagation.h"
#include "Platform/Otel/Tracer.h"

using namespace ztk::platform::otel;

namespace {

const std::string TraceHex = "0af7651916cd43dd8448eb211c80319c";
const std::string SpanHex = "b7ad6b7169203331";

// A getter that answers a key given several times, as HTTP header fields can be.
class ListGetter final : public TextMapGetter {
 public:
  explicit ListGetter(std::multimap<std::string, std::string> fields) : fields_(std::move(fields)) {}
  std::optional<std::vector<std::string>> get(const TextMapCarrier&, const std::string& key) override {
    std::vector<std::string> values;
    for (auto [it, end] = fields_.equal_range(key); it != end; ++it) values.push_back(it->second);
    if (values.empty()) return std::nullopt;
    return values;
  }

 private:
  std::multimap<std::string, std::string> fields_;
};

std::vector<std::pair<std::string, std::string>> entriesOf(const TraceState& state) { return state.entries(); }

}  // namespace

TEST(OtelTraceContext, TraceParentTable) {
  const std::string base = "00-" + TraceHex + "-" + SpanHex + "-01";
  struct Case {
    std::string header;
    bool valid;
    std::uint8_t flags = 0;
  } cases[] = {
      {base, true, 0x01},
      {"00-" + TraceHex + "-" + SpanHex + "-00", true, 0x00},
      {"00-" + TraceHex + "-" + SpanHex + "-09", true, 0x09},  // unknown flags are kept
      {"  " + base + "\t", true, 0x01},                        // white space around the value
      {"cc-" + TraceHex + "-" + SpanHex + "-01-what-the-future-will-be-like", true, 0x01},
      {"cc-" + TraceHex + "-" + SpanHex + "-01", true, 0x01},
      {"cc-" + TraceHex + "-" + SpanHex + "-ff", true, 0x01},  // a later version: the sampled flag alone
      {"cc-" + TraceHex + "-" + SpanHex + "-fe-x", true, 0x00},
      {"cc-" + TraceHex + "-" + SpanHex + "-01x", false},  // a later version's extra needs a "-"
      {base + "-extra", false},                            // version 00 has four fields
      {"ff-" + TraceHex + "-" + SpanHex + "-01", false},
      {"00-00000000000000000000000000000000-" + SpanHex + "-01", false},
      {"00-" + TraceHex + "-0000000000000000-01", false},
      {"00-0AF7651916CD43DD8448EB211C80319C-" + SpanHex + "-01", false},  // upper case
      {"00-" + TraceHex + "-" + SpanHex + "-0G", false},
      {"00-" + TraceHex + "-" + SpanHex + "-1", false},
      {"00_" + TraceHex + "_" + SpanHex + "_01", false},
      {"0-" + TraceHex + "-" + SpanHex + "-01", false},
      {"00-" + TraceHex.substr(1) + "-" + SpanHex + "-01", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto context = W3CTraceContextPropagator::parseTraceParent(c.header);
    ASSERT_EQ(context.has_value(), c.valid) << c.header;
    if (!context) continue;
    EXPECT_EQ(context->traceId.hex(), TraceHex);
    EXPECT_EQ(context->spanId.hex(), SpanHex);
    EXPECT_EQ(context->traceFlags.bits, c.flags) << c.header;
    EXPECT_TRUE(context->remote);
  }
}

TEST(OtelTraceContext, TraceStateTable) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  std::string members32, members33;
  for (int i = 0; i < 33; ++i) {
    std::string member = "k" + std::to_string(i) + "=v";
    if (i < 32) members32 += (i ? "," : "") + member;
    members33 += (i ? "," : "") + member;
  }
  struct Case {
    std::string header;
    std::optional<Entries> entries;
  } cases[] = {
      {"rojo=00f067aa0ba902b7,congo=t61rcWkgMzE", Entries{{"rojo", "00f067aa0ba902b7"}, {"congo", "t61rcWkgMzE"}}},
      {"congo=t61rcWkgMzE", Entries{{"congo", "t61rcWkgMzE"}}},
      {"rojo=00f067aa0ba902b7 , ,\tcongo=t61rcWkgMzE", Entries{{"rojo", "00f067aa0ba902b7"}, {"congo", "t61rcWkgMzE"}}},
      {"fw529a3039@dt=CAESEQ", Entries{{"fw529a3039@dt", "CAESEQ"}}},
      {"rojo=a b", Entries{{"rojo", "a b"}}},
      {"", Entries{}},
      {"Rojo=1", std::nullopt},         // keys are lower case
      {"rojo=1,rojo=2", std::nullopt},  // a key at most once
      {"rojo=", std::nullopt},          // a value has at least one character
      {"rojo=a=b", std::nullopt},       // "=" is not a value character
      {"rojo", std::nullopt},
      {"a@B=1", std::nullopt},
      {members33, std::nullopt},  // more than 32 members
      {std::string(20000, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    auto state = W3CTraceContextPropagator::parseTraceState(c.header);
    ASSERT_EQ(state.has_value(), c.entries.has_value()) << c.header;
    if (state) {
      EXPECT_EQ(entriesOf(*state), *c.entries) << c.header;
    }
  }
  auto full = W3CTraceContextPropagator::parseTraceState(members32);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->entries().size(), 32u);
  EXPECT_EQ(full->entries().front().first, "k0");
}

TEST(OtelTraceContext, ExtractIgnoresWhatIsInvalidAndInjectWritesVersion00) {
  W3CTraceContextPropagator propagator;
  const std::string parent = "00-" + TraceHex + "-" + SpanHex + "-01";
  TextMapCarrier none;
  struct Case {
    std::multimap<std::string, std::string> fields;
    bool found;
    std::string state;
  } cases[] = {
      {{{"traceparent", parent}, {"tracestate", "rojo=1"}, {"tracestate", "congo=2"}}, true, "rojo=1,congo=2"},
      {{{"traceparent", parent}, {"tracestate", "Bad=1"}}, true, ""},   // the state goes, the parent stays
      {{{"traceparent", parent}, {"traceparent", parent}}, false, ""},  // given twice
      {{{"tracestate", "rojo=1"}}, false, ""},
      {{}, false, ""},
  };
  for (const auto& c : cases) {
    ListGetter getter(c.fields);
    auto context = propagator.extract(none, getter);
    ASSERT_EQ(context.has_value(), c.found);
    if (context) {
      EXPECT_EQ(context->traceState.toHeader(), c.state);
    }
  }

  CarrierSetter setter;
  TextMapCarrier carrier;
  SpanContext context{TraceId::fromHex(TraceHex), SpanId::fromHex(SpanHex), TraceFlags{1},
                      TraceState().setting("congo", "t61rcWkgMzE").setting("rojo", "00f067aa0ba902b7"), false};
  propagator.inject(context, carrier, setter);
  EXPECT_EQ(carrier,
            (TextMapCarrier{{"traceparent", parent}, {"tracestate", "rojo=00f067aa0ba902b7,congo=t61rcWkgMzE"}}));
  CarrierGetter getter;
  auto back = propagator.extract(carrier, getter);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->traceId, context.traceId);
  EXPECT_EQ(back->traceState, context.traceState);

  TextMapCarrier untouched;
  propagator.inject(SpanContext{}, untouched, setter);
  context.traceState = TraceState();
  propagator.inject(context, untouched, setter);
  EXPECT_EQ(untouched, (TextMapCarrier{{"traceparent", parent}}));  // no empty tracestate
}

// Version 00 defines the sampled flag alone and the other bits must be written as zero:
// whatever a peer or a later version set, a header this process writes, and a span it starts
// under such a parent, carry the sampled flag only.
TEST(OtelTraceContext, OnlyTheSampledFlagIsWrittenAndHandedToChildren) {
  W3CTraceContextPropagator propagator;
  CarrierSetter setter;
  CarrierGetter getter;
  auto tracer = TracerProviderBuilder().build()->get("flags");
  struct Case {
    std::string parentHeader;
    std::string childFlags;
  } cases[] = {
      {"00-" + TraceHex + "-" + SpanHex + "-ff", "01"},
      {"00-" + TraceHex + "-" + SpanHex + "-fe", "01"},  // the sampler still samples the child
      {"01-" + TraceHex + "-" + SpanHex + "-ff-future", "01"},
      {"00-" + TraceHex + "-" + SpanHex + "-01", "01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parentHeader);
    TextMapCarrier incoming{{"traceparent", c.parentHeader}};
    auto parent = propagator.extract(incoming, getter);
    ASSERT_TRUE(parent);
    TextMapCarrier forwarded;
    propagator.inject(*parent, forwarded, setter);
    EXPECT_EQ(forwarded.at("traceparent").substr(53), parent->traceFlags.sampled() ? "01" : "00");
    auto child = tracer->spanBuilder("child").setParent(*parent).startSpan();
    EXPECT_EQ(child->context().traceFlags.bits, c.childFlags == "01" ? 1 : 0);
    TextMapCarrier outgoing;
    propagator.inject(child->context(), outgoing, setter);
    EXPECT_EQ(outgoing.at("traceparent"), "00-" + TraceHex + "-" + child->context().spanId.hex() + "-" + c.childFlags);
  }
}

TEST(OtelBaggagePropagation, HeaderTable) {
  using Entries = std::vector<BaggageEntry>;
  std::string tooMany;
  for (int i = 0; i < 181; ++i) tooMany += (i ? "," : "") + std::string("k") + std::to_string(i) + "=v";
  struct Case {
    std::string header;
    std::optional<Entries> entries;
  } cases[] = {
      {"key1=value1;property1;property2, key2 = value2, key3=value3; propertyKey=propertyValue",
       Entries{{"key1", "value1", "property1;property2"},
               {"key2", "value2", std::nullopt},
               {"key3", "value3", "propertyKey=propertyValue"}}},
      {"userId=alice,serverNode=DF%2028,isProduction=false", Entries{{"userId", "alice", std::nullopt},
                                                                     {"serverNode", "DF 28", std::nullopt},
                                                                     {"isProduction", "false", std::nullopt}}},
      {"smile=%F0%9F%98%80,empty=", Entries{{"smile", "\xF0\x9F\x98\x80", std::nullopt}, {"empty", "", std::nullopt}}},
      {"a=1,a=2", Entries{{"a", "2", std::nullopt}}},
      // Octets that are not UTF-8 once decoded become U+FFFD; a "%" that starts no full
      // escape is a baggage octet like any other.
      {"k=%FF", Entries{{"k", "\xEF\xBF\xBD", std::nullopt}}},
      {"a=1,k=%C3%28", Entries{{"a", "1", std::nullopt}, {"k", "\xEF\xBF\xBD(", std::nullopt}}},
      {"k=50%", Entries{{"k", "50%", std::nullopt}}},
      {"k=%zz,j=%4", Entries{{"k", "%zz", std::nullopt}, {"j", "%4", std::nullopt}}},
      // A member that breaks the format is dropped alone; with no member left there is none.
      {"key1", std::nullopt},
      {"ke y=v", std::nullopt},
      {"k=v v", std::nullopt},
      {"k=\"quoted\"", std::nullopt},
      {"k=v;bad property", std::nullopt},
      {"a=1,,b=2", Entries{{"a", "1", std::nullopt}, {"b", "2", std::nullopt}}},
      {"a=1,key1,ke y=v,k=v v,k=\"q\",c=3;p;,d=4;note=\"x\",b=2;ttl=60",
       Entries{{"a", "1", std::nullopt}, {"b", "2", "ttl=60"}}},
      {"k=" + std::string(8200, 'x'), std::nullopt},
      {tooMany, std::nullopt},
  };
  for (const auto& c : cases) {
    auto baggage = W3CBaggagePropagator::parse(c.header);
    ASSERT_EQ(baggage.has_value(), c.entries.has_value()) << c.header.substr(0, 60);
    if (baggage) {
      EXPECT_EQ(baggage->entries(), *c.entries) << c.header;
    }
  }
}

TEST(OtelBaggagePropagation, WritingEncodesValuesAndKeepsWithinTheLimits) {
  Baggage baggage(
      {{"serverNode", "DF 28", std::nullopt}, {"pct", "100%", "ttl=60"}, {"name", "Jos\xC3\xA9", std::nullopt}});
  EXPECT_EQ(W3CBaggagePropagator::format(baggage), "serverNode=DF%2028,pct=100%25;ttl=60,name=Jos%C3%A9");
  auto back = W3CBaggagePropagator::parse(W3CBaggagePropagator::format(baggage));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, baggage);

  // Members that would take the header past 8192 bytes or 180 members are left out whole.
  std::vector<BaggageEntry> big{{"a", std::string(4000, 'x'), std::nullopt},
                                {"b", std::string(4000, 'y'), std::nullopt},
                                {"c", std::string(4000, 'z'), std::nullopt},
                                {"d", "small", std::nullopt}};
  std::string header = W3CBaggagePropagator::format(Baggage(big));
  EXPECT_LE(header.size(), W3CBaggagePropagator::MaxBytes);
  EXPECT_EQ(W3CBaggagePropagator::parse(header)->entries().size(), 3u);
  std::vector<BaggageEntry> many;
  for (int i = 0; i < 200; ++i) many.push_back({"k" + std::to_string(i), "v", std::nullopt});
  EXPECT_EQ(W3CBaggagePropagator::parse(W3CBaggagePropagator::format(Baggage(many)))->entries().size(), 180u);

  W3CBaggagePropagator propagator;
  CarrierSetter setter;
  TextMapCarrier carrier;
  propagator.inject(Baggage(), carrier, setter);
  EXPECT_TRUE(carrier.empty());
}

// Metadata follows the property grammar when it is set, so that what is written is read back
// by any W3C reader, this one included, and never costs the header its other members.
TEST(OtelBaggage, MetadataIsCheckedAgainstThePropertyGrammarAndRoundTrips) {
  struct Case {
    std::string metadata;
    bool valid;
  } cases[] = {
      {"ttl=60", true},       {"internal", true},    {"ttl=60;internal", true},
      {"p1 ; p2 = v2", true}, {"k=", true},          {"k=a=b", true},
      {"note=\"x\"", false},  {"a b", false},        {"p;", false},
      {";p", false},          {"x\\y", false},       {"=v", false},
      {"k=v w", false},       {"k=v,w=x", false},    {"", false},
      {" ttl=60", false},  // white space around the whole is the list's: it would not come back
      {"internal\t", false},  {"k=\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metadata);
    EXPECT_EQ(baggage::isValidMetadata(c.metadata), c.valid);
    Baggage sent({{"first", "1", std::nullopt}, {"k", "v", c.metadata}, {"last", "2", std::nullopt}});
    auto received = W3CBaggagePropagator::parse(W3CBaggagePropagator::format(sent));
    ASSERT_TRUE(received);
    ASSERT_EQ(received->entries().size(), 3u) << "the neighbours always arrive";
    EXPECT_EQ(received->entries()[1].metadata, c.valid ? std::optional(c.metadata) : std::nullopt);
  }
}

TEST(OtelBaggage, EntryValuesAndTheBuilder) {
  struct Case {
    std::string text;
    std::optional<std::string> value;
  } cases[] = {
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(256, 'a'), std::nullopt},
      {" \t\n" + std::string(255, 'a') + "\r\n ", std::string(255, 'a')},
      {"   ", std::string()},
      {"\xFF", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(baggage::value(c.text), c.value) << c.text.size();
  // 255 user-perceived characters of two code points each are accepted; one more is not.
  std::string accents;
  for (int i = 0; i < 255; ++i) accents += "e\xCC\x81";
  EXPECT_EQ(baggage::value(accents), accents);
  EXPECT_FALSE(baggage::value(accents + "e\xCC\x81"));
  EXPECT_TRUE(baggage::isValidKey("key-1.x"));
  EXPECT_FALSE(baggage::isValidKey("no key"));

  auto current = std::make_shared<const Baggage>(std::vector<BaggageEntry>{{"current", "1", std::nullopt}});
  auto parent = BaggageBuilder().put("a", "1", std::nullopt).put("b", "2", "p").build();
  BaggageBuilder implicit([&] { return current; });
  EXPECT_EQ(implicit.put("x", "y", std::nullopt).build()->entries().size(), 2u);
  auto child = BaggageBuilder([&] { return current; })
                   .setParent(parent)
                   .put("a", "changed", std::nullopt)
                   .remove("b")
                   .put("not a key", "v", std::nullopt)
                   .put("c", "3", std::nullopt)
                   .build();
  EXPECT_EQ(child->entries(), (std::vector<BaggageEntry>{{"a", "changed", std::nullopt}, {"c", "3", std::nullopt}}));
  EXPECT_TRUE(BaggageBuilder([&] { return current; }).setNoParent().build()->empty());
}
