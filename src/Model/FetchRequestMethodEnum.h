#pragma once

#include "Model/EnumClass.h"

namespace ztk::detail {

// The HTTP method of a page script's fetch request; read from texts only.
class FetchRequestMethodEnum : public EnumClass<FetchRequestMethodEnum, EnumReading::TextOnly> {
 public:
  enum class Value : std::int64_t {
    GET = 0,
    HEAD = 1,
    POST = 2,
    PUT = 3,
    DELETE = 4,
    CONNECT = 5,
    OPTIONS = 6,
    TRACE = 7,
    PATCH = 8
  };
  static constexpr Value defaultMember = Value::GET;
  static constexpr EnumMember<Value> members[] = {
      {Value::GET, "GET"},         {Value::HEAD, "HEAD"},     {Value::POST, "POST"},
      {Value::PUT, "PUT"},         {Value::DELETE, "DELETE"}, {Value::CONNECT, "CONNECT"},
      {Value::OPTIONS, "OPTIONS"}, {Value::TRACE, "TRACE"},   {Value::PATCH, "PATCH"}};
};

}  // namespace ztk::detail
