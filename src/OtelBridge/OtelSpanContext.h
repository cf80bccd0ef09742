#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Otel/Resource.h"
#include "Platform/Otel/SpanContext.h"
#include "Platform/Otel/SpanData.h"

namespace ztk::detail {

// A 128-bit trace id; all zero is the invalid id.
class OtelTraceId {
 public:
  explicit OtelTraceId(platform::otel::TraceId id) : traceId_(id) {}
  static OtelTraceId random() { return OtelTraceId(platform::otel::TraceId::random()); }
  // 32 hexadecimal digits from `offset`, or 16 (the low half) when fewer than 32 remain; the
  // invalid id for fewer digits, a non-digit or an offset outside the text.
  static OtelTraceId traceId(const std::string& text, std::int64_t offset);
  bool isValid() const { return traceId_.isValid(); }
  std::string hexString() const { return traceId_.hex(); }
  std::uint64_t rawHigherLong() const { return traceId_.high; }
  std::uint64_t rawLowerLong() const { return traceId_.low; }
  std::string description() const { return "TraceId{" + hexString() + "}"; }
  const platform::otel::TraceId& value() const { return traceId_; }

 private:
  platform::otel::TraceId traceId_;
};

// A 64-bit span id; zero is the invalid id.
class OtelSpanId {
 public:
  explicit OtelSpanId(platform::otel::SpanId id) : spanId_(id) {}
  static OtelSpanId random() { return OtelSpanId(platform::otel::SpanId::random()); }
  static OtelSpanId spanId(const std::string& text, std::int64_t offset);
  std::string hexString() const { return spanId_.hex(); }
  std::uint64_t rawValue() const { return spanId_.value; }
  bool isValid() const { return spanId_.isValid(); }
  std::string description() const { return "SpanId{" + hexString() + "}"; }
  const platform::otel::SpanId& value() const { return spanId_; }

 private:
  platform::otel::SpanId spanId_;
};

// The trace flags byte; bit 0 is the sampled flag.
class OtelTraceFlags {
 public:
  explicit OtelTraceFlags(platform::otel::TraceFlags flags) : traceFlags_(flags) {}
  std::string hexString() const;
  bool sampled() const { return traceFlags_.sampled(); }
  void setIsSampled(bool sampled) { traceFlags_ = traceFlags_.withSampled(sampled); }
  OtelTraceFlags settingIsSampled(bool sampled) const { return OtelTraceFlags(traceFlags_.withSampled(sampled)); }
  std::string description() const { return std::string("TraceFlags{sampled=") + (sampled() ? "true" : "false") + "}"; }
  const platform::otel::TraceFlags& value() const { return traceFlags_; }

 private:
  platform::otel::TraceFlags traceFlags_;
};

// The vendor trace state: an ordered list of entries.
class OtelTraceState {
 public:
  class OtelEntry {
   public:
    OtelEntry(std::string key, std::string value) : key_(std::move(key)), value_(std::move(value)) {}
    const std::string& key() const { return key_; }
    const std::string& value() const { return value_; }

   private:
    std::string key_;
    std::string value_;
  };

  explicit OtelTraceState(platform::otel::TraceState state) : traceState_(std::move(state)) {}
  std::vector<OtelEntry> entries() const;
  std::optional<std::string> get(const std::string& key) const { return traceState_.get(key); }
  OtelTraceState setting(const std::string& key, const std::string& value) const {
    return OtelTraceState(traceState_.setting(key, value));
  }
  OtelTraceState removing(const std::string& key) const { return OtelTraceState(traceState_.removing(key)); }
  const platform::otel::TraceState& value() const { return traceState_; }

 private:
  platform::otel::TraceState traceState_;
};

// A span's identity: trace id, span id, flags, trace state and whether it came from another
// process.
class OtelSpanContext {
 public:
  explicit OtelSpanContext(platform::otel::SpanContext context) : spanContext_(std::move(context)) {}
  static OtelSpanContext create(const OtelTraceId& traceId, const OtelSpanId& spanId, const OtelTraceFlags& flags,
                                const OtelTraceState& state);
  static OtelSpanContext createFromRemoteParent(const OtelTraceId& traceId, const OtelSpanId& spanId,
                                                const OtelTraceFlags& flags, const OtelTraceState& state);
  OtelTraceId traceId() const { return OtelTraceId(spanContext_.traceId); }
  OtelSpanId spanId() const { return OtelSpanId(spanContext_.spanId); }
  OtelTraceFlags traceFlags() const { return OtelTraceFlags(spanContext_.traceFlags); }
  OtelTraceState traceState() const { return OtelTraceState(spanContext_.traceState); }
  bool isRemote() const { return spanContext_.remote; }
  bool isValid() const { return spanContext_.isValid(); }
  bool isSampled() const { return spanContext_.isSampled(); }
  std::string description() const;
  const platform::otel::SpanContext& value() const { return spanContext_; }

 private:
  platform::otel::SpanContext spanContext_;
};

// The kind of a span.
class OtelSpanKind {
 public:
  explicit OtelSpanKind(platform::otel::SpanKind kind) : spanKind_(kind) {}
  static OtelSpanKind INTERNAL() { return OtelSpanKind(platform::otel::SpanKind::Internal); }
  static OtelSpanKind SERVER() { return OtelSpanKind(platform::otel::SpanKind::Server); }
  static OtelSpanKind CLIENT() { return OtelSpanKind(platform::otel::SpanKind::Client); }
  static OtelSpanKind PRODUCER() { return OtelSpanKind(platform::otel::SpanKind::Producer); }
  static OtelSpanKind CONSUMER() { return OtelSpanKind(platform::otel::SpanKind::Consumer); }
  platform::otel::SpanKind value() const { return spanKind_; }

 private:
  platform::otel::SpanKind spanKind_;
};

// A span's outcome. code() numbers them ok 0, unset 1, error 2; the wire numbering (unset 0,
// ok 1) is the platform value's.
class OtelStatus {
 public:
  explicit OtelStatus(platform::otel::Status status) : status_(std::move(status)) {}
  static OtelStatus OK() { return OtelStatus(platform::otel::Status::ok()); }
  static OtelStatus UNSET() { return OtelStatus(platform::otel::Status::unset()); }
  static OtelStatus ERROR() { return OtelStatus(platform::otel::Status::error()); }
  static OtelStatus error(const std::string& description) {
    return OtelStatus(platform::otel::Status::error(description));
  }
  bool isOk() const { return status_.code == platform::otel::Status::Code::Ok; }
  bool isError() const { return status_.code == platform::otel::Status::Code::Error; }
  std::string name() const { return isOk() ? "ok" : isError() ? "error" : "unset"; }
  std::int64_t code() const { return isOk() ? 0 : isError() ? 2 : 1; }
  const platform::otel::Status& value() const { return status_; }

 private:
  platform::otel::Status status_;
};

// The scope (name, version, schema URL) of the tracer or logger that made a span or record.
class OtelInstrumentationScopeInfo {
 public:
  explicit OtelInstrumentationScopeInfo(platform::otel::InstrumentationScope scope) : scope_(std::move(scope)) {}
  // A scope with no attributes.
  static OtelInstrumentationScopeInfo instrumentationScope(std::string name,
                                                           std::optional<std::string> version = std::nullopt,
                                                           std::optional<std::string> schemaUrl = std::nullopt) {
    return OtelInstrumentationScopeInfo(
        platform::otel::InstrumentationScope{std::move(name), std::move(version), std::move(schemaUrl), std::nullopt});
  }
  const std::string& name() const { return scope_.name; }
  const std::optional<std::string>& version() const { return scope_.version; }
  const std::optional<std::string>& schemaUrl() const { return scope_.schemaUrl; }
  const platform::otel::InstrumentationScope& value() const { return scope_; }

 private:
  platform::otel::InstrumentationScope scope_;
};

}  // namespace ztk::detail
