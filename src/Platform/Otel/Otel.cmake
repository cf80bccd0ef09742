# The OTLP messages of the tracing and logging SDK: the project's own .proto subset, compiled
# with protoc at build time. The generated sources build without the project's warning flags
# (they are not ours) in an object library that goes into the SDK's libraries.
set(ZTK_OTEL_PROTO_DIR ${CMAKE_CURRENT_LIST_DIR}/proto)
set(ZTK_OTEL_GENERATED_DIR ${ZTK_GENERATED_DIR}/otel)
file(MAKE_DIRECTORY ${ZTK_OTEL_GENERATED_DIR})
set(ZTK_OTEL_PROTOS
  opentelemetry/proto/common/v1/common.proto
  opentelemetry/proto/resource/v1/resource.proto
  opentelemetry/proto/trace/v1/trace.proto
  opentelemetry/proto/logs/v1/logs.proto
  opentelemetry/proto/collector/trace/v1/trace_service.proto
  opentelemetry/proto/collector/logs/v1/logs_service.proto)
set(ZTK_OTEL_PROTO_SOURCES "")
set(ZTK_OTEL_PROTO_INPUTS "")
foreach(proto ${ZTK_OTEL_PROTOS})
  string(REGEX REPLACE "\\.proto$" "" stem ${proto})
  list(APPEND ZTK_OTEL_PROTO_SOURCES ${ZTK_OTEL_GENERATED_DIR}/${stem}.pb.cc)
  list(APPEND ZTK_OTEL_PROTO_INPUTS ${ZTK_OTEL_PROTO_DIR}/${proto})
endforeach()
string(REGEX REPLACE "\\.pb\\.cc" ".pb.h" ZTK_OTEL_PROTO_HEADERS "${ZTK_OTEL_PROTO_SOURCES}")
add_custom_command(
  OUTPUT ${ZTK_OTEL_PROTO_SOURCES} ${ZTK_OTEL_PROTO_HEADERS}
  COMMAND ${Protobuf_PROTOC_EXECUTABLE} --cpp_out=${ZTK_OTEL_GENERATED_DIR} -I ${ZTK_OTEL_PROTO_DIR} ${ZTK_OTEL_PROTOS}
  DEPENDS ${ZTK_OTEL_PROTO_INPUTS}
  COMMENT "Compiling the OTLP schema"
  VERBATIM)
add_library(ztk_otel_proto OBJECT ${ZTK_OTEL_PROTO_SOURCES})
target_include_directories(ztk_otel_proto SYSTEM PUBLIC ${ZTK_OTEL_GENERATED_DIR})
target_link_libraries(ztk_otel_proto PUBLIC protobuf::libprotobuf)
set_target_properties(ztk_otel_proto PROPERTIES POSITION_INDEPENDENT_CODE ON)
# They share the heavy protobuf headers, parsed once. (Generated message sources cannot be
# compiled as one translation unit: each defines the same file-level tables.)
if(ZTK_PRECOMPILED_HEADERS)
  target_precompile_headers(ztk_otel_proto PRIVATE
    <google/protobuf/descriptor.h> <google/protobuf/extension_set.h> <google/protobuf/generated_message_reflection.h>
    <google/protobuf/io/coded_stream.h> <google/protobuf/message.h> <google/protobuf/reflection_ops.h>
    <google/protobuf/repeated_field.h> <google/protobuf/wire_format.h>)
endif()

target_link_libraries(ZandrelTetherKit PRIVATE ztk_otel_proto protobuf::libprotobuf ZLIB::ZLIB CURL::libcurl)

# Baggage values are limited in user-perceived characters, which ICU's break rules count.
find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(ZandrelTetherKit PRIVATE ICU::uc)
