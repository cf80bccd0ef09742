#include "Platform/Otel/OtlpEncoding.h"

#include <algorithm>

#include "Platform/Otel/Utf8.h"
#include "opentelemetry/proto/collector/logs/v1/logs_service.pb.h"
#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"

namespace ztk::platform::otel::otlp {

namespace pb = ::opentelemetry::proto;

namespace {

// Bit 8 of the span and link flags says that bit 9 (remote parent) is known.
constexpr std::uint32_t HasIsRemote = 0x100;
constexpr std::uint32_t IsRemote = 0x200;

void encodeValue(const AttributeValue& value, pb::common::v1::AnyValue& out);

// Names and keys as the protobuf text fields take them: a record put together by hand may hold
// ill-formed UTF-8, which would make the whole request unreadable to the receiver. Values are
// well-formed already.
std::string text(const std::string& value) { return utf8::repaired(value); }

template <typename T, typename Set>
void encodeArray(const std::vector<T>& values, pb::common::v1::AnyValue& out, Set set) {
  auto* array = out.mutable_array_value();
  for (const auto& value : values) set(*array->add_values(), value);
}

void encodeAttributes(const Attributes& attributes, google::protobuf::RepeatedPtrField<pb::common::v1::KeyValue>& out) {
  out.Reserve(static_cast<int>(attributes.size()));
  for (const auto& [key, value] : attributes) {
    auto* entry = out.Add();
    entry->set_key(text(key));
    encodeValue(value, *entry->mutable_value());
  }
}

void encodeValue(const AttributeValue& value, pb::common::v1::AnyValue& out) {
  using Kind = AttributeValue::Kind;
  switch (value.kind()) {
    case Kind::String:
      out.set_string_value(value.asString());
      break;
    case Kind::Bool:
      out.set_bool_value(value.asBool());
      break;
    case Kind::Int:
      out.set_int_value(value.asInt());
      break;
    case Kind::Double:
      out.set_double_value(value.asDouble());
      break;
    case Kind::StringArray:
      encodeArray(value.asStringArray(), out, [](auto& v, const std::string& s) { v.set_string_value(s); });
      break;
    case Kind::BoolArray: {
      auto* array = out.mutable_array_value();
      for (bool b : value.asBoolArray()) array->add_values()->set_bool_value(b);
      break;
    }
    case Kind::IntArray:
      encodeArray(value.asIntArray(), out, [](auto& v, std::int64_t i) { v.set_int_value(i); });
      break;
    case Kind::DoubleArray:
      encodeArray(value.asDoubleArray(), out, [](auto& v, double d) { v.set_double_value(d); });
      break;
    case Kind::Array:
      encodeArray(value.asArray(), out, [](auto& v, const AttributeValue& a) { encodeValue(a, v); });
      break;
    case Kind::KeyValueList:
      encodeAttributes(value.asKeyValueList(), *out.mutable_kvlist_value()->mutable_values());
      break;
  }
}

AttributeValue decodeValue(const pb::common::v1::AnyValue& value);

Attributes decodeAttributes(const google::protobuf::RepeatedPtrField<pb::common::v1::KeyValue>& entries) {
  Attributes attributes;
  for (const auto& entry : entries) attributes.insert_or_assign(entry.key(), decodeValue(entry.value()));
  return attributes;
}

// Arrays whose elements all have one primitive kind come back as arrays of that kind.
AttributeValue decodeArray(const pb::common::v1::ArrayValue& array) {
  using Case = pb::common::v1::AnyValue::ValueCase;
  auto all = [&](Case c) {
    for (const auto& v : array.values()) {
      if (v.value_case() != c) return false;
    }
    return array.values_size() > 0;
  };
  if (all(Case::kStringValue)) {
    std::vector<std::string> out;
    for (const auto& v : array.values()) out.push_back(v.string_value());
    return AttributeValue(std::move(out));
  }
  if (all(Case::kBoolValue)) {
    std::vector<bool> out;
    for (const auto& v : array.values()) out.push_back(v.bool_value());
    return AttributeValue(std::move(out));
  }
  if (all(Case::kIntValue)) {
    std::vector<std::int64_t> out;
    for (const auto& v : array.values()) out.push_back(v.int_value());
    return AttributeValue(std::move(out));
  }
  if (all(Case::kDoubleValue)) {
    std::vector<double> out;
    for (const auto& v : array.values()) out.push_back(v.double_value());
    return AttributeValue(std::move(out));
  }
  std::vector<AttributeValue> out;
  for (const auto& v : array.values()) out.push_back(decodeValue(v));
  return AttributeValue::array(std::move(out));
}

AttributeValue decodeValue(const pb::common::v1::AnyValue& value) {
  using Case = pb::common::v1::AnyValue::ValueCase;
  switch (value.value_case()) {
    case Case::kStringValue:
      return AttributeValue(value.string_value());
    case Case::kBoolValue:
      return AttributeValue(value.bool_value());
    case Case::kIntValue:
      return AttributeValue(value.int_value());
    case Case::kDoubleValue:
      return AttributeValue(value.double_value());
    case Case::kArrayValue:
      return decodeArray(value.array_value());
    case Case::kKvlistValue:
      return AttributeValue::keyValueList(decodeAttributes(value.kvlist_value().values()));
    case Case::kBytesValue:
      return AttributeValue(value.bytes_value());
    case Case::VALUE_NOT_SET:
      break;
  }
  return AttributeValue(std::string());
}

void encodeResource(const Resource* resource, pb::resource::v1::Resource& out) {
  if (resource) encodeAttributes(resource->attributes(), *out.mutable_attributes());
}

void encodeScope(const InstrumentationScope* scope, pb::common::v1::InstrumentationScope& out) {
  if (!scope) return;
  out.set_name(text(scope->name));
  if (scope->version) out.set_version(text(*scope->version));
  if (scope->attributes) encodeAttributes(*scope->attributes, *out.mutable_attributes());
}

std::shared_ptr<const InstrumentationScope> decodeScope(const pb::common::v1::InstrumentationScope& scope,
                                                        const std::string& schemaUrl) {
  InstrumentationScope out;
  out.name = scope.name();
  if (!scope.version().empty()) out.version = scope.version();
  if (!schemaUrl.empty()) out.schemaUrl = schemaUrl;
  if (scope.attributes_size() > 0) out.attributes = decodeAttributes(scope.attributes());
  return std::make_shared<const InstrumentationScope>(std::move(out));
}

std::uint32_t dropped(std::uint64_t total, std::size_t kept) {
  return total > kept ? static_cast<std::uint32_t>(total - kept) : 0;
}

// Groups records by resource and then by scope, keeping the batch order inside each group.
template <typename Record, typename ResourceOut, typename AddResource, typename AddScope, typename AddRecord>
void group(const std::vector<std::shared_ptr<const Record>>& batch, AddResource addResource, AddScope addScope,
           AddRecord addRecord) {
  struct ScopeGroup {
    const InstrumentationScope* scope;
    void* out;
  };
  struct ResourceGroup {
    const Resource* resource;
    ResourceOut* out;
    std::vector<ScopeGroup> scopes;
  };
  std::vector<ResourceGroup> groups;
  for (const auto& record : batch) {
    if (!record) continue;
    const Resource* resource = record->resource.get();
    const InstrumentationScope* scope = record->scope.get();
    auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
      return g.resource == resource || (g.resource && resource && *g.resource == *resource);
    });
    if (found == groups.end()) {
      groups.push_back({resource, addResource(resource), {}});
      found = std::prev(groups.end());
    }
    auto scopeFound = std::find_if(found->scopes.begin(), found->scopes.end(), [&](const auto& s) {
      return s.scope == scope || (s.scope && scope && *s.scope == *scope);
    });
    if (scopeFound == found->scopes.end()) {
      found->scopes.push_back({scope, addScope(*found->out, scope)});
      scopeFound = std::prev(found->scopes.end());
    }
    addRecord(scopeFound->out, *record);
  }
}

void encodeSpan(const SpanData& span, pb::trace::v1::Span& out) {
  out.set_trace_id(span.context.traceId.bytes());
  out.set_span_id(span.context.spanId.bytes());
  std::string state = span.context.traceState.toHeader();
  if (!state.empty()) out.set_trace_state(state);
  if (span.parentSpanId) out.set_parent_span_id(span.parentSpanId->bytes());
  out.set_flags(span.context.traceFlags.bits | HasIsRemote | (span.hasRemoteParent ? IsRemote : 0));
  out.set_name(text(span.name));
  out.set_kind(static_cast<pb::trace::v1::Span::SpanKind>(span.kind));
  out.set_start_time_unix_nano(toUnixNanos(span.startTime));
  out.set_end_time_unix_nano(toUnixNanos(span.endTime));
  encodeAttributes(span.attributes, *out.mutable_attributes());
  out.set_dropped_attributes_count(dropped(span.totalAttributeCount, span.attributes.size()));
  for (const auto& event : span.events) {
    auto* e = out.add_events();
    e->set_time_unix_nano(toUnixNanos(event.time));
    e->set_name(text(event.name));
    encodeAttributes(event.attributes, *e->mutable_attributes());
    e->set_dropped_attributes_count(event.droppedAttributes);
  }
  out.set_dropped_events_count(dropped(span.totalRecordedEvents, span.events.size()));
  for (const auto& link : span.links) {
    auto* l = out.add_links();
    l->set_trace_id(link.context.traceId.bytes());
    l->set_span_id(link.context.spanId.bytes());
    std::string linkState = link.context.traceState.toHeader();
    if (!linkState.empty()) l->set_trace_state(linkState);
    encodeAttributes(link.attributes, *l->mutable_attributes());
    l->set_dropped_attributes_count(link.droppedAttributes);
    l->set_flags(link.context.traceFlags.bits | HasIsRemote | (link.context.remote ? IsRemote : 0));
  }
  out.set_dropped_links_count(dropped(span.totalRecordedLinks, span.links.size()));
  if (span.status.code != Status::Code::Unset) {
    auto* status = out.mutable_status();
    status->set_code(static_cast<pb::trace::v1::Status::StatusCode>(span.status.code));
    if (!span.status.description.empty()) status->set_message(text(span.status.description));
  }
}

std::shared_ptr<const SpanData> decodeSpan(const pb::trace::v1::Span& span, std::shared_ptr<const Resource> resource,
                                           std::shared_ptr<const InstrumentationScope> scope) {
  auto out = std::make_shared<SpanData>();
  out->context.traceId = TraceId::fromBytes(span.trace_id());
  out->context.spanId = SpanId::fromBytes(span.span_id());
  out->context.traceState = TraceState::fromHeader(span.trace_state());
  out->context.traceFlags = TraceFlags{static_cast<std::uint8_t>(span.flags() & 0xFF)};
  if (!span.parent_span_id().empty()) out->parentSpanId = SpanId::fromBytes(span.parent_span_id());
  out->hasRemoteParent = (span.flags() & IsRemote) != 0;
  out->resource = std::move(resource);
  out->scope = std::move(scope);
  out->name = span.name();
  int kind = span.kind();
  out->kind = kind >= 1 && kind <= 5 ? static_cast<SpanKind>(kind) : SpanKind::Internal;
  out->startTime = fromUnixNanos(span.start_time_unix_nano());
  out->endTime = fromUnixNanos(span.end_time_unix_nano());
  out->attributes = decodeAttributes(span.attributes());
  out->totalAttributeCount = out->attributes.size() + span.dropped_attributes_count();
  for (const auto& e : span.events()) {
    out->events.push_back(SpanEvent{e.name(), fromUnixNanos(e.time_unix_nano()), decodeAttributes(e.attributes()),
                                    e.dropped_attributes_count()});
  }
  out->totalRecordedEvents = out->events.size() + span.dropped_events_count();
  for (const auto& l : span.links()) {
    SpanContext context{TraceId::fromBytes(l.trace_id()), SpanId::fromBytes(l.span_id()),
                        TraceFlags{static_cast<std::uint8_t>(l.flags() & 0xFF)},
                        TraceState::fromHeader(l.trace_state()), (l.flags() & IsRemote) != 0};
    out->links.push_back(SpanLink{std::move(context), decodeAttributes(l.attributes()), l.dropped_attributes_count()});
  }
  out->totalRecordedLinks = out->links.size() + span.dropped_links_count();
  if (span.has_status()) {
    int code = span.status().code();
    out->status.code = code >= 0 && code <= 2 ? static_cast<Status::Code>(code) : Status::Code::Unset;
    if (out->status.code == Status::Code::Error) out->status.description = span.status().message();
  }
  out->hasEnded = true;
  return out;
}

void encodeLog(const LogRecord& record, pb::logs::v1::LogRecord& out) {
  out.set_time_unix_nano(toUnixNanos(record.timestamp));
  if (record.observedTimestamp) out.set_observed_time_unix_nano(toUnixNanos(*record.observedTimestamp));
  if (record.severity) {
    out.set_severity_number(static_cast<pb::logs::v1::SeverityNumber>(*record.severity));
    out.set_severity_text(std::string(severityText(*record.severity)));
  }
  if (record.body) encodeValue(*record.body, *out.mutable_body());
  encodeAttributes(record.attributes, *out.mutable_attributes());
  out.set_dropped_attributes_count(record.droppedAttributes);
  if (record.spanContext && record.spanContext->isValid()) {
    out.set_flags(record.spanContext->traceFlags.bits);
    out.set_trace_id(record.spanContext->traceId.bytes());
    out.set_span_id(record.spanContext->spanId.bytes());
  }
  if (record.eventName) out.set_event_name(text(*record.eventName));
}

std::shared_ptr<const LogRecord> decodeLog(const pb::logs::v1::LogRecord& record,
                                           std::shared_ptr<const Resource> resource,
                                           std::shared_ptr<const InstrumentationScope> scope) {
  auto out = std::make_shared<LogRecord>();
  out->resource = std::move(resource);
  out->scope = std::move(scope);
  out->timestamp = fromUnixNanos(record.time_unix_nano());
  if (record.observed_time_unix_nano() != 0) out->observedTimestamp = fromUnixNanos(record.observed_time_unix_nano());
  int severity = record.severity_number();
  if (severity >= 1 && severity <= 24) out->severity = static_cast<Severity>(severity);
  if (record.has_body()) out->body = decodeValue(record.body());
  out->attributes = decodeAttributes(record.attributes());
  out->droppedAttributes = record.dropped_attributes_count();
  if (!record.trace_id().empty() && !record.span_id().empty()) {
    out->spanContext = SpanContext{TraceId::fromBytes(record.trace_id()),
                                   SpanId::fromBytes(record.span_id()),
                                   TraceFlags{static_cast<std::uint8_t>(record.flags() & 0xFF)},
                                   {},
                                   false};
  }
  if (!record.event_name().empty()) out->eventName = record.event_name();
  return out;
}

std::shared_ptr<const Resource> decodeResource(const pb::resource::v1::Resource& resource) {
  return std::make_shared<const Resource>(Resource::unchecked(decodeAttributes(resource.attributes())));
}

}  // namespace

std::string encodeSpans(const SpanBatch& batch) {
  pb::collector::trace::v1::ExportTraceServiceRequest request;
  group<SpanData, pb::trace::v1::ResourceSpans>(
      batch,
      [&](const Resource* resource) {
        auto* out = request.add_resource_spans();
        encodeResource(resource, *out->mutable_resource());
        return out;
      },
      [](pb::trace::v1::ResourceSpans& parent, const InstrumentationScope* scope) -> void* {
        auto* out = parent.add_scope_spans();
        encodeScope(scope, *out->mutable_scope());
        if (scope && scope->schemaUrl) out->set_schema_url(text(*scope->schemaUrl));
        return out;
      },
      [](void* out, const SpanData& span) {
        encodeSpan(span, *static_cast<pb::trace::v1::ScopeSpans*>(out)->add_spans());
      });
  return request.SerializeAsString();
}

std::string encodeLogs(const LogBatch& batch) {
  pb::collector::logs::v1::ExportLogsServiceRequest request;
  group<LogRecord, pb::logs::v1::ResourceLogs>(
      batch,
      [&](const Resource* resource) {
        auto* out = request.add_resource_logs();
        encodeResource(resource, *out->mutable_resource());
        return out;
      },
      [](pb::logs::v1::ResourceLogs& parent, const InstrumentationScope* scope) -> void* {
        auto* out = parent.add_scope_logs();
        encodeScope(scope, *out->mutable_scope());
        if (scope && scope->schemaUrl) out->set_schema_url(text(*scope->schemaUrl));
        return out;
      },
      [](void* out, const LogRecord& record) {
        encodeLog(record, *static_cast<pb::logs::v1::ScopeLogs*>(out)->add_log_records());
      });
  return request.SerializeAsString();
}

std::optional<SpanBatch> decodeSpans(std::string_view body) {
  pb::collector::trace::v1::ExportTraceServiceRequest request;
  if (!request.ParseFromArray(body.data(), static_cast<int>(body.size()))) return std::nullopt;
  SpanBatch batch;
  for (const auto& resourceSpans : request.resource_spans()) {
    auto resource = decodeResource(resourceSpans.resource());
    for (const auto& scopeSpans : resourceSpans.scope_spans()) {
      auto scope = decodeScope(scopeSpans.scope(), scopeSpans.schema_url());
      for (const auto& span : scopeSpans.spans()) batch.push_back(decodeSpan(span, resource, scope));
    }
  }
  return batch;
}

std::optional<LogBatch> decodeLogs(std::string_view body) {
  pb::collector::logs::v1::ExportLogsServiceRequest request;
  if (!request.ParseFromArray(body.data(), static_cast<int>(body.size()))) return std::nullopt;
  LogBatch batch;
  for (const auto& resourceLogs : request.resource_logs()) {
    auto resource = decodeResource(resourceLogs.resource());
    for (const auto& scopeLogs : resourceLogs.scope_logs()) {
      auto scope = decodeScope(scopeLogs.scope(), scopeLogs.schema_url());
      for (const auto& record : scopeLogs.log_records()) batch.push_back(decodeLog(record, resource, scope));
    }
  }
  return batch;
}

}  // namespace ztk::platform::otel::otlp
